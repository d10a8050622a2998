// corvane-cli directory verify FILE --key HEX64 [--at UNIX_SECONDS] [--trusted-domain DOMAIN]
// corvane-cli directory canonical FILE
#include <ostream>

#include "cli.h"
#include "cli_files.h"
#include "core/error.h"
#include "deployment/deployment_settings.h"
#include "scan_login/scan_login_commands.h"

namespace corvane::cli {
namespace {

int runVerify(const std::vector<std::string>& words, Streams& streams) {
    const Arguments args(words, {"key", "at", "trusted-domain"}, {});
    args.expectAtMost(1);
    const std::string& path = args.positional(0, "directory FILE");
    const Bytes key = parseVerificationKey(args.requireOption("key"));
    // A publisher may check a directory meant for another deployment than this build's.
    const std::string domain =
        args.option("trusted-domain").value_or(std::string(deployment::kTrustedDomain));
    const FixedInstantClock clock(instantOption(args));
    const std::string text = readFileBytes(path);
    streams.out << verifyDirectoryText(text, key, domain, clock) << "\n";
    return kSuccess;
}

int runCanonical(const std::vector<std::string>& words, Streams& streams) {
    const Arguments args(words, {}, {});
    args.expectAtMost(1);
    const std::string text = readFileBytes(args.positional(0, "directory FILE"));
    // Exactly the signed bytes, so the output can be piped straight into a signing tool.
    streams.out << canonicalDirectoryText(text);
    return kSuccess;
}

int runDirectory(const std::vector<std::string>& words, Streams& streams) {
    if (words.empty()) {
        throw ArgumentError("Missing directory subcommand (verify or canonical)");
    }
    const std::vector<std::string> rest(words.begin() + 1, words.end());
    if (words[0] == "verify") {
        return runVerify(rest, streams);
    }
    if (words[0] == "canonical") {
        return runCanonical(rest, streams);
    }
    throw ArgumentError("Unknown directory subcommand " + words[0]);
}

}  // namespace

CommandEntry directoryCommand() {
    return {"directory", usageOf("directory"), runDirectory};
}

}  // namespace corvane::cli
