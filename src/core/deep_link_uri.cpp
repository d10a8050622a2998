/*
 * Parses URI text into scheme, authority, path, query and fragment for link handling, and converts
 * unpadded base64url through Qt's QByteArray. tryParse cuts off the fragment and query first, then
 * the scheme and authority. It keeps the path and raw query as written but checks that every
 * percent escape decodes; pathSegments and the parameter list hand out decoded values later.
 * Scheme and host are lower-cased and a port equal to the scheme's default is dropped, so toString
 * rebuilds a normalised form rather than the exact input. parse wraps tryParse and throws
 * FormatError.
 */
#include "core/deep_link_uri.h"

#include <QByteArray>

#include "core/error.h"
#include "core/text.h"

namespace corvane {
namespace {

bool isAlpha(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
bool isDigit(char c) {
    return c >= '0' && c <= '9';
}

// Returns −1 for any non-hex character, which the callers treat as a failed escape.
int hexValue(char c) {
    if (isDigit(c)) {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

std::optional<int> defaultPort(std::string_view scheme) {
    if (scheme == "http" || scheme == "ws") {
        return 80;
    }
    if (scheme == "https" || scheme == "wss") {
        return 443;
    }
    return std::nullopt;
}

// Splits "host[:port]" (host possibly an IPv6 literal in brackets); false when unreadable.
bool splitHostPort(std::string_view hostPort, std::string& host, std::optional<int>& port) {
    std::string_view portText;
    bool hasPort = false;
    // In the bracketed form the host keeps its brackets: "[::1]:8080" gives host "[::1]" and port
    // 8080, and anything after "]" other than ":port" is unreadable.
    if (!hostPort.empty() && hostPort.front() == '[') {
        const std::size_t close = hostPort.find(']');
        if (close == std::string_view::npos) {
            return false;
        }
        host = std::string(hostPort.substr(0, close + 1));
        const std::string_view rest = hostPort.substr(close + 1);
        if (!rest.empty()) {
            if (rest.front() != ':') {
                return false;
            }
            portText = rest.substr(1);
            hasPort = true;
        }
    } else {
        // rfind makes the last colon start the port; "a:b:c" leaves host "a:b", which the check
        // below rejects.
        const std::size_t colon = hostPort.rfind(':');
        if (colon != std::string_view::npos) {
            portText = hostPort.substr(colon + 1);
            hasPort = true;
            hostPort = hostPort.substr(0, colon);
        }
        // A colon left in a host outside brackets has no reading.
        if (hostPort.find_first_of("[]:") != std::string_view::npos) {
            return false;
        }
        host = std::string(hostPort);
    }
    port.reset();
    // An empty port after the colon, as in "h:", leaves no port.
    if (hasPort && !portText.empty()) {
        // More than five characters cannot be a valid port, and this cap also keeps value from
        // overflowing int.
        if (portText.size() > 5) {
            return false;
        }
        int value = 0;
        for (char c : portText) {
            if (!isDigit(c)) {
                return false;
            }
            value = value * 10 + (c - '0');
        }
        if (value > 65535) {
            return false;
        }
        port = value;
    }
    return true;
}

}  // namespace

// Returns nullopt for a "%" that is not followed by two hex digits, including one within the last
// two characters. Decoded bytes are not checked for UTF-8. For example, "a%2Fb+c" gives "a/b+c",
// or "a/b c" with plusIsSpace.
std::optional<std::string> DeepLinkUri::percentDecode(std::string_view text, bool plusIsSpace) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '%') {
            if (i + 2 >= text.size()) {
                return std::nullopt;
            }
            const int hi = hexValue(text[i + 1]);
            const int lo = hexValue(text[i + 2]);
            if (hi < 0 || lo < 0) {
                return std::nullopt;
            }
            out.push_back(static_cast<char>(hi << 4 | lo));
            i += 2;
        } else if (c == '+' && plusIsSpace) {
            out.push_back(' ');
        } else {
            out.push_back(c);
        }
    }
    return out;
}

std::optional<DeepLinkUri> DeepLinkUri::tryParse(std::string_view text) {
    DeepLinkUri uri;
    std::string_view rest = text;

    // Fragment and query come off the end first: "#" ends everything, "?" ends the path.
    if (const std::size_t hash = rest.find('#'); hash != std::string_view::npos) {
        uri.fragment_ = std::string(rest.substr(hash + 1));
        rest = rest.substr(0, hash);
    }
    if (const std::size_t question = rest.find('?'); question != std::string_view::npos) {
        uri.query_ = std::string(rest.substr(question + 1));
        rest = rest.substr(0, question);
    }

    // A scheme is the text before the first ":" when no "/" comes earlier.
    const std::size_t colon = rest.find(':');
    const std::size_t slash = rest.find('/');
    // In "mailto:x" the scheme is "mailto". In "a/b:c" the colon follows a slash, so there is no
    // scheme and the whole text is path.
    if (colon != std::string_view::npos && (slash == std::string_view::npos || colon < slash)) {
        const std::string_view scheme = rest.substr(0, colon);
        if (scheme.empty() || !isAlpha(scheme.front())) {
            return std::nullopt;
        }
        for (char c : scheme) {
            if (!isAlpha(c) && !isDigit(c) && c != '+' && c != '-' && c != '.') {
                return std::nullopt;
            }
        }
        uri.scheme_ = toLowerAscii(scheme);
        rest = rest.substr(colon + 1);
    }

    // The authority runs to the next "/". User info is everything before the last "@" and is kept
    // raw.
    if (rest.starts_with("//")) {
        uri.hasAuthority_ = true;
        rest = rest.substr(2);
        const std::size_t end = rest.find('/');
        std::string_view authority = rest.substr(0, end);
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end);
        if (const std::size_t at = authority.rfind('@'); at != std::string_view::npos) {
            uri.userInfo_ = std::string(authority.substr(0, at));
            authority = authority.substr(at + 1);
        }
        std::string host;
        if (!splitHostPort(authority, host, uri.port_)) {
            return std::nullopt;
        }
        // The host is percent-decoded only to reject bad escapes; the stored host keeps its
        // escapes, lower-cased.
        if (!percentDecode(host, false)) {
            return std::nullopt;
        }
        uri.host_ = toLowerAscii(host);
        if (uri.port_ && uri.port_ == defaultPort(uri.scheme_)) {
            uri.port_.reset();
        }
    }
    // The path is stored undecoded so toString can rebuild it; the decode here only validates it.
    uri.path_ = std::string(rest);
    if (!percentDecode(uri.path_, false)) {
        return std::nullopt;
    }

    // The query is split on "&". Empty pieces, as in "a=1&&b", are skipped, and a piece with no
    // "=" gets an empty value. Both halves decode "+" as space, and repeated names are all kept in
    // order.
    if (uri.query_) {
        std::string_view query = *uri.query_;
        while (true) {
            const std::size_t amp = query.find('&');
            const std::string_view piece = query.substr(0, amp);
            if (!piece.empty()) {
                const std::size_t eq = piece.find('=');
                auto name = percentDecode(piece.substr(0, eq), true);
                auto value = eq == std::string_view::npos
                                 ? std::optional<std::string>(std::string())
                                 : percentDecode(piece.substr(eq + 1), true);
                if (!name || !value) {
                    return std::nullopt;
                }
                uri.parameters_.emplace_back(std::move(*name), std::move(*value));
            }
            if (amp == std::string_view::npos) {
                break;
            }
            query = query.substr(amp + 1);
        }
    }
    return uri;
}

DeepLinkUri DeepLinkUri::parse(std::string_view text) {
    if (auto uri = tryParse(text)) {
        return std::move(*uri);
    }
    throw FormatError("Invalid URI");
}

// A leading "/" is dropped, so "/add" and "add" both give ["add"]. An empty path gives no
// segments, while "/a/" gives ["a", ""].
std::vector<std::string> DeepLinkUri::pathSegments() const {
    std::string_view path = path_;
    if (path.starts_with('/')) {
        path.remove_prefix(1);
    }
    std::vector<std::string> segments;
    if (path.empty()) {
        return segments;
    }
    while (true) {
        const std::size_t slash = path.find('/');
        // The path was checked when parsing, so every segment decodes.
        segments.push_back(percentDecode(path.substr(0, slash), false).value_or(std::string()));
        if (slash == std::string_view::npos) {
            break;
        }
        path.remove_prefix(slash + 1);
    }
    return segments;
}

// When a name repeats, the first match wins; names are compared after decoding.
std::optional<std::string> DeepLinkUri::queryParameter(std::string_view name) const {
    for (const auto& [key, value] : parameters_) {
        if (key == name) {
            return value;
        }
    }
    return std::nullopt;
}

// Rebuilds from the stored parts: user info, path, query and fragment come back as written, scheme
// and host lower-cased, and a default port left out.
std::string DeepLinkUri::toString() const {
    std::string out;
    if (!scheme_.empty()) {
        out += scheme_;
        out += ':';
    }
    if (hasAuthority_) {
        out += "//";
        if (!userInfo_.empty()) {
            out += userInfo_;
            out += '@';
        }
        out += host_;
        if (port_) {
            out += ':';
            out += std::to_string(*port_);
        }
    }
    out += path_;
    if (query_) {
        out += '?';
        out += *query_;
    }
    if (fragment_) {
        out += '#';
        out += *fragment_;
    }
    return out;
}

// Rejects empty text, lengths of 4n+1 (which no byte string encodes to) and any character outside
// the URL alphabet, "=" included. It then pads with "=" to a multiple of four for Qt. A 77-byte
// packet encodes to 103 characters and takes one "=".
std::optional<Bytes> decodeUnpaddedBase64Url(std::string_view text) {
    if (text.empty() || text.size() % 4 == 1) {
        return std::nullopt;
    }
    for (char c : text) {
        if (!isAlpha(c) && !isDigit(c) && c != '-' && c != '_') {
            return std::nullopt;
        }
    }
    QByteArray padded(text.data(), static_cast<qsizetype>(text.size()));
    while (padded.size() % 4 != 0) {
        padded.append('=');
    }
    const auto result = QByteArray::fromBase64Encoding(
        padded, QByteArray::Base64UrlEncoding | QByteArray::AbortOnBase64DecodingErrors);
    if (result.decodingStatus != QByteArray::Base64DecodingStatus::Ok) {
        return std::nullopt;
    }
    return Bytes(result.decoded.begin(), result.decoded.end());
}

// Uses Qt's url alphabet with the trailing "=" left off, the form decodeUnpaddedBase64Url reads.
std::string encodeUnpaddedBase64Url(ByteView bytes) {
    const QByteArray raw(reinterpret_cast<const char*>(bytes.data()),
                         static_cast<qsizetype>(bytes.size()));
    const QByteArray encoded =
        raw.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
    return std::string(encoded.constData(), static_cast<std::size_t>(encoded.size()));
}

}  // namespace corvane
