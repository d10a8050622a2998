/*
 * Turns the platform record of a release manifest into a CorvaneRelease and decides whether that
 * release is newer than the running build. fromManifestDocument picks the record. fromManifest
 * then reads its members through the helpers below, checks the file name, digest, date and
 * version, builds the download URL on the service host and checks that URL again with
 * isTrustedCorvaneDownloadUrl. Version comparison rests on parseSemver, which throws FormatError
 * for any part that is not a whole decimal integer.
 */
#include "core/app_update.h"

#include <QDateTime>
#include <QRegularExpression>
#include <QString>
#include <array>
#include <charconv>
#include <cmath>
#include <optional>
#include <regex>

#include "core/deep_link_uri.h"
#include "core/error.h"
#include "core/text.h"

namespace corvane {
namespace {

using Triple = std::array<std::int64_t, 3>;

// One part of a version as a decimal integer.
std::int64_t versionPart(std::string_view part) {
    std::int64_t value = 0;
    // from_chars stops at the first character that is not a digit, so the end check rejects text
    // like "3rc". An empty part and a value past int64 range also throw.
    const auto [end, error] = std::from_chars(part.data(), part.data() + part.size(), value);
    if (part.empty() || error != std::errc() || end != part.data() + part.size()) {
        throw FormatError("Invalid integer: " + std::string(part));
    }
    return value;
}

// major, minor and patch of a version; what follows the first "-" or "+" is cut off.
Triple parseSemver(std::string_view text) {
    // "1.2.3-beta+7" becomes "1.2.3". Without "-" or "+", find returns npos and substr keeps the
    // whole text.
    const std::string_view core = text.substr(0, text.find_first_of("-+"));
    std::vector<std::string_view> parts;
    std::size_t start = 0;
    while (true) {
        const std::size_t dot = core.find('.', start);
        // Empty parts are kept, so "1..3" yields "1", "", "3" and the empty part throws in
        // versionPart. "1.2" yields two parts and fails the count check.
        parts.push_back(core.substr(start, dot == std::string_view::npos ? dot : dot - start));
        if (dot == std::string_view::npos) {
            break;
        }
        start = dot + 1;
    }
    if (parts.size() != 3) {
        throw FormatError("Invalid semver: " + std::string(text));
    }
    return {versionPart(parts[0]), versionPart(parts[1]), versionPart(parts[2])};
}

// A JSON number truncated towards zero; none when absent, not a number or out of range.
std::optional<std::int64_t> truncatedNumber(const Json& record, const char* key) {
    const auto found = record.find(key);
    if (found == record.end() || !found->is_number()) {
        return std::nullopt;
    }
    if (found->is_number_integer()) {
        // Unsigned values above INT64_MAX cannot be held in int64_t, so they are treated like an
        // absent member.
        if (found->is_number_unsigned() && found->get<std::uint64_t>() > INT64_MAX) {
            return std::nullopt;
        }
        return found->get<std::int64_t>();
    }
    // 12.9 becomes 12 and -3.7 becomes -3. NaN fails both comparisons, so the negated test rejects
    // it. The bound of 9.2e18 lies just under INT64_MAX, which keeps the cast in range.
    const double value = std::trunc(found->get<double>());
    if (!(value >= -9.2e18 && value <= 9.2e18)) {
        return std::nullopt;
    }
    return static_cast<std::int64_t>(value);
}

// The member's text when it is a string.
std::optional<std::string> stringMember(const Json& record, const char* key) {
    const auto found = record.find(key);
    if (found == record.end() || !found->is_string()) {
        return std::nullopt;
    }
    return found->get<std::string>();
}

}  // namespace

int compareSemver(std::string_view a, std::string_view b) {
    const Triple left = parseSemver(a);
    const Triple right = parseSemver(b);
    // Major decides first, so "1.10.0" against "1.9.5" stops at 10 > 9 and returns 1. Suffixes
    // were cut off, so "1.0.0-rc" equals "1.0.0".
    for (std::size_t i = 0; i < left.size(); ++i) {
        if (left[i] != right[i]) {
            return left[i] < right[i] ? -1 : 1;
        }
    }
    return 0;
}

bool isTrustedCorvaneDownloadUrl(std::string_view url, std::string_view serviceHost) {
    const std::optional<DeepLinkUri> uri = DeepLinkUri::tryParse(url);
    if (!uri || uri->scheme() != "https" || uri->host() != serviceHost || uri->port() ||
        !uri->userInfo().empty() || !uri->query().empty() || uri->hasFragment()) {
        return false;
    }
    const std::vector<std::string> segments = uri->pathSegments();
    // Exactly two segments, so "/downloads/a/b" is rejected.
    return segments.size() == 2 && segments[0] == "downloads" && !segments[1].empty();
}

bool isIsoDateTime(std::string_view text) {
    // Built once. It matches a fraction of more than six digits at the end of the text, optionally
    // followed by a zone. For example, ".123456789Z" is rewritten below to ".123456Z" before Qt
    // parses it.
    static const QRegularExpression excessFraction(
        QStringLiteral(R"((\.\d{6})\d+(Z|[+-]\d{2}:?\d{2})?$)"));
    QString trimmed = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
    const QRegularExpressionMatch match = excessFraction.match(trimmed);
    if (match.hasMatch()) {
        trimmed.replace(match.capturedStart(), match.capturedLength(),
                        match.captured(1) + match.captured(2));
    }
    return QDateTime::fromString(trimmed, Qt::ISODateWithMs).isValid();
}

CorvaneRelease CorvaneRelease::fromManifest(const Json& record, std::string_view serviceHost) {
    // All members are read before any check, so a missing member or one of the wrong type, such as
    // a number given as a string, gives the single "incomplete" error.
    const auto version = stringMember(record, "version");
    const auto buildNumber = truncatedNumber(record, "buildNumber");
    const auto sizeBytes = truncatedNumber(record, "sizeBytes");
    const auto label = stringMember(record, "label");
    const auto file = stringMember(record, "file");
    const auto sha256 = stringMember(record, "sha256");
    const auto publishedAt = stringMember(record, "publishedAt");
    if (!version || !buildNumber || !sizeBytes || !label || !file || !sha256 || !publishedAt ||
        !isIsoDateTime(*publishedAt)) {
        throw FormatError("Corvane update metadata is incomplete");
    }
    // Allowing only these characters after "corvane-" keeps "/", "?" and "#" out of the file name,
    // so it cannot add a path segment, query or fragment to the URL built below.
    static const std::regex filePattern("^corvane-[A-Za-z0-9._-]+$");
    static const std::regex digestPattern("^[a-fA-F0-9]{64}$");
    if (!std::regex_match(*file, filePattern) ||
        file->find("-v" + *version + "-") == std::string::npos ||
        !std::regex_match(*sha256, digestPattern)) {
        throw FormatError("Corvane update metadata is invalid");
    }
    // Called only for its check; the parsed triple is discarded, and a malformed version throws
    // here.
    parseSemver(*version);

    CorvaneRelease release;
    release.version = *version;
    release.buildNumber = *buildNumber;
    release.label = *label;
    release.file = *file;
    release.sizeBytes = *sizeBytes;
    // The digest is accepted in either case and stored lower case.
    release.sha256 = toLowerAscii(*sha256);
    release.downloadUrl = "https://";
    release.downloadUrl += serviceHost;
    release.downloadUrl += "/downloads/";
    release.downloadUrl += *file;
    // The built URL goes through the same rules as any other download URL, which also checks what
    // serviceHost contributed to it.
    if (!isTrustedCorvaneDownloadUrl(release.downloadUrl, serviceHost)) {
        throw FormatError("Corvane download URL is not trusted");
    }
    const auto notes = record.find("changelog");
    // The changelog is optional: when it is absent or not an array, the list stays empty, and
    // entries that are not strings are skipped.
    if (notes != record.end() && notes->is_array()) {
        for (const Json& line : *notes) {
            if (line.is_string()) {
                release.changelog.push_back(line.get<std::string>());
            }
        }
    }
    return release;
}

CorvaneRelease CorvaneRelease::fromManifestDocument(const Json& manifest,
                                                    std::string_view serviceHost,
                                                    std::string_view platformMember) {
    if (!manifest.is_object()) {
        throw FormatError("Invalid Corvane update manifest");
    }
    const auto record = manifest.find(std::string(platformMember));
    // A null record counts as absent and raises StateError rather than FormatError, so a caller
    // can tell a platform with nothing published from a broken manifest.
    if (record == manifest.end() || record->is_null()) {
        throw StateError("No Corvane release is published for this platform");
    }
    if (!record->is_object()) {
        throw FormatError("Invalid Corvane platform metadata");
    }
    return fromManifest(*record, serviceHost);
}

bool CorvaneUpdateCheck::updateAvailable() const {
    // With installed build 41 and release build 42 this returns true even when the versions are
    // equal. With build 0 or a build number that is not higher, the versions decide, and a
    // malformed installedVersion throws FormatError.
    if (installedBuild > 0 && release.buildNumber > installedBuild) {
        return true;
    }
    return compareSemver(release.version, installedVersion) > 0;
}

}  // namespace corvane
