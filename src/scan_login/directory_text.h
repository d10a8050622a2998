#pragma once

#include <string>
#include <string_view>

#include "core/bytes.h"
#include "core/json.h"

namespace corvane {

// The bytes the relying-party directory is signed over, shared by the program that verifies a
// directory and the server that signs one.

// Prefix of every signed directory message, followed by one zero byte.
inline constexpr std::string_view kDirectorySignatureDomain = "CORVANE-RP-DIRECTORY-V1";

// The canonical text: object rows cut to "accountIssuer", "id", "name", "origin" (null where
// absent), sorted by id, under {"issuedAt", "parties"}, in compact JSON. A row whose id is not an
// integer fails with the FormatError "Malformed relying-party directory".
std::string directoryCanonicalPayload(const Json& issuedAt, const Json& parties);
// The signature domain, one zero byte and the canonical text.
Bytes directorySignedMessage(std::string_view canonical);

}  // namespace corvane
