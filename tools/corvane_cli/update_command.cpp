// corvane-cli update manifest FILE [--installed-version V --installed-build N]
//                                   [--platform windows|linux]
// corvane-cli update compare A B
#include <ostream>

#include "cli.h"
#include "cli_files.h"
#include "core/app_update.h"
#include "core/error.h"
#include "core/json.h"
#include "deployment/deployment_settings.h"

namespace corvane::cli {
namespace {

// The manifest member of `--platform`, or this build's own.
std::string_view platformMember(const Arguments& args) {
    // With no --platform the member is the one this build was made for; the two accepted values
    // must match exactly, so "Windows" is refused.
    const std::optional<std::string> platform = args.option("platform");
    if (!platform) {
        return kReleaseManifestPlatform;
    }
    if (*platform == "windows") {
        return "corvaneWindows";
    }
    if (*platform == "linux") {
        return "corvaneLinux";
    }
    throw ArgumentError("--platform must be windows or linux");
}

int runManifest(const std::vector<std::string>& words, Streams& streams) {
    const Arguments args(words, {"installed-version", "installed-build", "platform"}, {});
    // The manifest path is the only positional; the file is read whole and parsed as JSON before
    // the release for the chosen platform is taken from it.
    args.expectAtMost(1);
    const std::string text = readFileBytes(args.positional(0, "update manifest FILE"));
    const CorvaneRelease release = CorvaneRelease::fromManifestDocument(
        parseJson(text), deployment::kServiceHost, platformMember(args));
    // The output echoes the release fields under fixed JSON names, as one line of compact JSON.
    Json out = Json::object();
    out["version"] = release.version;
    out["buildNumber"] = release.buildNumber;
    out["label"] = release.label;
    out["file"] = release.file;
    out["sizeBytes"] = release.sizeBytes;
    out["sha256"] = release.sha256;
    out["downloadUrl"] = release.downloadUrl;
    out["changelog"] = release.changelog;
    // updateAvailable appears only when --installed-version is given. --installed-build alone is
    // ignored; it defaults to 0, with 0 as its lowest accepted value.
    if (const auto installed = args.option("installed-version")) {
        const CorvaneUpdateCheck check{*installed, args.integerOption("installed-build", 0, 0),
                                       release};
        out["updateAvailable"] = check.updateAvailable();
    }
    streams.out << dumpCompact(out) << "\n";
    return kSuccess;
}

int runCompare(const std::vector<std::string>& words, Streams& streams) {
    const Arguments args(words, {}, {});
    args.expectAtMost(2);
    const int order = compareSemver(args.positional(0, "update compare A B"),
                                    args.positional(1, "update compare A B"));
    // compareSemver's result is reduced to its sign, so the output is always -1, 0 or 1, whatever
    // magnitude it returns.
    streams.out << (order < 0 ? -1 : order > 0 ? 1 : 0) << "\n";
    return kSuccess;
}

int runUpdate(const std::vector<std::string>& words, Streams& streams) {
    if (words.empty()) {
        throw ArgumentError("Missing update subcommand (manifest or compare)");
    }
    // The subcommand word is dropped, and the remaining words are parsed by the chosen subcommand
    // as its own command line.
    const std::vector<std::string> rest(words.begin() + 1, words.end());
    if (words[0] == "manifest") {
        return runManifest(rest, streams);
    }
    if (words[0] == "compare") {
        return runCompare(rest, streams);
    }
    throw ArgumentError("Unknown update subcommand " + words[0]);
}

}  // namespace

CommandEntry updateCommand() {
    return {"update", usageOf("update"), runUpdate};
}

}  // namespace corvane::cli
