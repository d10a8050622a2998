#pragma once

#include <string_view>

#include "core/vault_contents.h"

namespace corvane {

// Decodes vault JSON text in one pass, straight into the vault values, without building a JSON
// tree (a large vault loads about twice as fast). It accepts and refuses exactly what
// `VaultContents::fromJson(parseJson(text))` does, with the same error kinds and messages in the
// same order; when `notObjectMessage` is given, valid JSON that is not an object fails with a
// FormatError of that message instead of the TypeError.
VaultContents readVaultJson(std::string_view text, const char* notObjectMessage = nullptr);

}  // namespace corvane
