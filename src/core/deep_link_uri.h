#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/bytes.h"

namespace corvane {

// A parsed URI reference (RFC 3986 shape) as the deep-link, origin and download checks read it.
// Scheme and host are kept in lower case; a port equal to the scheme's default (80 for http,
// 443 for https) counts as no port; the query is decoded the way HTML forms encode it, so "+"
// reads as a space. Every link check of the system goes through this one type.
class DeepLinkUri {
  public:
    // Parses a URI reference; FormatError "Invalid URI" when it cannot be read (a bad scheme, a
    // bad port, a broken percent escape).
    static DeepLinkUri parse(std::string_view text);
    // Like `parse`, but gives no value instead of failing.
    static std::optional<DeepLinkUri> tryParse(std::string_view text);

    // The scheme in lower case, "" for a relative reference.
    const std::string& scheme() const { return scheme_; }
    // Whether the reference has an authority part ("//…").
    bool hasAuthority() const { return hasAuthority_; }
    // The user information before "@" in the authority, as written ("" when none).
    const std::string& userInfo() const { return userInfo_; }
    // The host in lower case (brackets of an IPv6 literal kept), "" when none.
    const std::string& host() const { return host_; }
    // The explicit port, none when absent or equal to the scheme's default port.
    std::optional<int> port() const { return port_; }
    // The path as written (still percent-encoded).
    const std::string& path() const { return path_; }
    // The path segments, percent-decoded: one leading "/" is dropped, an empty path has none.
    std::vector<std::string> pathSegments() const;
    // Whether a "?" was written; the query text itself may still be empty.
    bool hasQuery() const { return query_.has_value(); }
    // The raw query text after "?" ("" when none).
    std::string query() const { return query_.value_or(std::string()); }
    // The query's parameters in order, names and values decoded ("+" is a space, "%XX" a byte).
    // Empty pieces between "&"s are skipped; a piece without "=" has an empty value.
    const std::vector<std::pair<std::string, std::string>>& queryParameters() const {
        return parameters_;
    }
    // The decoded value of the first parameter with the name, if there is one.
    std::optional<std::string> queryParameter(std::string_view name) const;
    // Whether a "#" was written, even with nothing after it.
    bool hasFragment() const { return fragment_.has_value(); }
    // The raw fragment after "#" ("" when none).
    std::string fragment() const { return fragment_.value_or(std::string()); }
    // The normalised text form: scheme and host lower-cased, a default port left out.
    std::string toString() const;

    // Decodes "%XX" escapes (either case) and, when `plusIsSpace`, "+" as a space; no value when an
    // escape is broken.
    static std::optional<std::string> percentDecode(std::string_view text, bool plusIsSpace);

  private:
    std::string scheme_;
    bool hasAuthority_ = false;
    std::string userInfo_;
    std::string host_;
    std::optional<int> port_;
    std::string path_;
    std::optional<std::string> query_;
    std::optional<std::string> fragment_;
    std::vector<std::pair<std::string, std::string>> parameters_;
};

// Decodes packet text carried in a link: unpadded base64url (RFC 4648 section 5). No value unless
// the text is non-empty, holds only A-Z, a-z, 0-9, "-" and "_" (no "=", no white space) and
// decodes once the missing padding is added (a length leaving one stray character does not).
std::optional<Bytes> decodeUnpaddedBase64Url(std::string_view text);
// Encodes bytes as base64url without "=" padding.
std::string encodeUnpaddedBase64Url(ByteView bytes);

}  // namespace corvane
