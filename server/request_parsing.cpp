/*
 * Checks and converts the untrusted parts of a request: header values, path texts and JSON bodies.
 * The helpers decimal and isTokenText are shared, so If-Match revisions and Range bounds follow
 * one digit rule, and bearer and rotation tokens one character rule.
 */
#include "request_parsing.h"

#include <charconv>
#include <limits>

#include "core/error.h"
#include "core/json.h"
#include "security/base64.h"

namespace corvane::server {

namespace {

constexpr std::size_t kMaxTokenLength = 512;

bool allDigits(std::string_view text) {
    if (text.empty()) {
        return false;
    }
    for (const char c : text) {
        if (c < '0' || c > '9') {
            return false;
        }
    }
    return true;
}

// At most 19 digits always fit in 64 bits, so from_chars cannot overflow; signs, spaces and empty
// text are already rejected by allDigits.
std::optional<std::uint64_t> decimal(std::string_view text) {
    if (!allDigits(text) || text.size() > 19) {
        return std::nullopt;
    }
    std::uint64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size()) {
        return std::nullopt;
    }
    return value;
}

// Accepts only printable ASCII from '!' to '~', so a token never holds a space, tab or control
// character.
bool isTokenText(std::string_view text) {
    if (text.empty() || text.size() > kMaxTokenLength) {
        return false;
    }
    for (const char c : text) {
        if (c <= ' ' || c > '~') {
            return false;
        }
    }
    return true;
}

Json objectBody(std::string_view body) {
    Json document = parseJson(body);
    if (!document.is_object()) {
        throw FormatError("Request body must be a JSON object");
    }
    return document;
}

Bytes blobMember(const Json& document) {
    const auto blob = document.find("encryptedBlob");
    if (blob == document.end() || !blob->is_string()) {
        throw FormatError("encryptedBlob must be a Base64 text");
    }
    return fromBase64(blob->get_ref<const std::string&>());
}

}  // namespace

IfMatch parseIfMatch(std::optional<std::string_view> header) {
    if (!header) {
        return {};
    }
    const std::string_view value = *header;
    if (value == "*") {
        return {IfMatch::Kind::any, 0};
    }
    // The decimal digits of the revision as the client writes them: no sign, no leading zero.
    if (value.size() >= 3 && value.front() == '"' && value.back() == '"' && value[1] != '0') {
        const auto number = decimal(value.substr(1, value.size() - 2));
        if (number && *number >= 1 &&
            *number <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
            return {IfMatch::Kind::revision, static_cast<std::int64_t>(*number)};
        }
    }
    return {IfMatch::Kind::invalid, 0};
}

std::optional<std::string> bearerToken(std::optional<std::string_view> header) {
    constexpr std::string_view kScheme = "Bearer ";
    // The scheme match is case sensitive with exactly one space: lower-case "bearer" gives none,
    // and a second space makes the token start with a space, which isTokenText rejects.
    if (!header || !header->starts_with(kScheme)) {
        return std::nullopt;
    }
    const std::string_view token = header->substr(kScheme.size());
    if (!isTokenText(token)) {
        return std::nullopt;
    }
    return std::string(token);
}

bool isVaultId(std::string_view text) {
    if (text.empty() || text.size() > 128) {
        return false;
    }
    for (const char c : text) {
        const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                        (c >= '0' && c <= '9') || c == '-' || c == '_';
        if (!ok) {
            return false;
        }
    }
    return true;
}

bool isLowerHex(std::string_view text, std::size_t digits) {
    if (text.size() != digits) {
        return false;
    }
    for (const char c : text) {
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) {
            return false;
        }
    }
    return true;
}

std::string_view targetPath(std::string_view target) {
    if (target.empty() || target.front() != '/') {
        return {};
    }
    // find_first_of gives npos when there is no query or fragment, which substr takes as the rest;
    // "/v1/backups?x=1" gives "/v1/backups". The result views into target.
    return target.substr(0, target.find_first_of("?#"));
}

ByteRange parseRange(std::optional<std::string_view> header, std::uint64_t size) {
    constexpr std::string_view kUnit = "bytes=";
    if (!header || !header->starts_with(kUnit)) {
        return {};
    }
    const std::string_view spec = header->substr(kUnit.size());
    const std::size_t dash = spec.find('-');
    if (dash == std::string_view::npos || spec.find(',') != std::string_view::npos) {
        return {};
    }
    const std::string_view firstText = spec.substr(0, dash);
    const std::string_view lastText = spec.substr(dash + 1);
    if (firstText.empty()) {
        // The last n bytes.
        const auto suffix = decimal(lastText);
        if (!suffix) {
            return {};
        }
        if (*suffix == 0 || size == 0) {
            return {ByteRange::Kind::unsatisfiable, 0, 0};
        }
        const std::uint64_t length = std::min(*suffix, size);
        return {ByteRange::Kind::part, size - length, length};
    }
    const auto first = decimal(firstText);
    if (!first) {
        return {};
    }
    // last starts at the final byte and is clamped to it: for 100 bytes "90-200" gives first 90
    // and length 10, "100-" is unsatisfiable and "5-3" falls back to the whole file. For an empty
    // file the unsatisfiable check returns before last - first is used.
    std::uint64_t last = size == 0 ? 0 : size - 1;
    if (!lastText.empty()) {
        const auto asked = decimal(lastText);
        if (!asked || *asked < *first) {
            return {};
        }
        last = std::min(*asked, last);
    }
    if (*first >= size) {
        return {ByteRange::Kind::unsatisfiable, 0, 0};
    }
    return {ByteRange::Kind::part, *first, last - *first + 1};
}

Bytes readBackupBody(std::string_view body) {
    return blobMember(objectBody(body));
}

std::string readRotationBody(std::string_view body) {
    const Json document = objectBody(body);
    const auto token = document.find("newToken");
    if (token == document.end() || !token->is_string() ||
        !isTokenText(token->get_ref<const std::string&>())) {
        throw FormatError("newToken must be a token text");
    }
    return token->get<std::string>();
}

TransferBody readTransferBody(std::string_view body) {
    const Json document = objectBody(body);
    // The blob is read before expiresAt, so a body lacking both reports the blob.
    Bytes blob = blobMember(document);
    const auto expiresAt = document.find("expiresAt");
    if (expiresAt == document.end() || !isJsonInteger(*expiresAt)) {
        throw FormatError("expiresAt must be an integer");
    }
    return {std::move(blob), expiresAt->get<std::int64_t>()};
}

}  // namespace corvane::server
