#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/bytes.h"

namespace corvane::server {

// The parts of a request the server reads itself, beyond what the HTTP library parses. Each
// function takes untrusted text and either returns a value or says the text is unusable; none
// of them throws except the body readers, which throw FormatError.

// What an "If-Match" header asks for.
struct IfMatch {
    enum class Kind { absent, any, revision, invalid };
    Kind kind = Kind::absent;
    std::int64_t revision = 0;  // for Kind::revision: the N of "N" (1 or more)
};
// "*" or one strong entity tag of a revision's decimal digits without a leading zero ("7",
// quotes included); anything else invalid.
IfMatch parseIfMatch(std::optional<std::string_view> header);

// The token of "Bearer <token>": 1 to 512 visible ASCII characters; none otherwise.
std::optional<std::string> bearerToken(std::optional<std::string_view> header);
// A backup vault id: 1 to 128 characters of A–Z, a–z, 0–9, "-" and "_".
bool isVaultId(std::string_view text);
// Exactly `digits` lower-case hexadecimal digits.
bool isLowerHex(std::string_view text, std::size_t digits);
// The path of a request target without its query; empty when the target is not a path.
std::string_view targetPath(std::string_view target);

// A byte range of a file of `size` bytes, asked for by a "Range" header.
struct ByteRange {
    enum class Kind { whole, part, unsatisfiable };
    Kind kind = Kind::whole;
    std::uint64_t first = 0;   // first byte of the part
    std::uint64_t length = 0;  // bytes in the part
};
// One range of the "bytes" unit ("a-b", "a-", "-n"); a header that is absent, malformed, of
// another unit or with several ranges gives the whole file, a range past the end unsatisfiable.
ByteRange parseRange(std::optional<std::string_view> header, std::uint64_t size);

// {"encryptedBlob": standard Base64} of a backup upload, decoded.
Bytes readBackupBody(std::string_view body);
// {"newToken": text} of a token rotation; the token as `bearerToken` would accept it.
std::string readRotationBody(std::string_view body);
// {"encryptedBlob": standard Base64, "expiresAt": integer} of a relay upload.
struct TransferBody {
    Bytes blob;
    std::int64_t expiresAt;
};
TransferBody readTransferBody(std::string_view body);

}  // namespace corvane::server
