#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "core/auth_account.h"
#include "core/json.h"
#include "core/login_item.h"

namespace corvane {

// The whole vault: both lists in the order their entries were stored. The one value sealed into
// the vault file, exports and device-link snapshots. It has no value equality on purpose.
struct VaultContents {
    std::vector<AuthAccount> accounts;  // TOTP accounts, in storage order
    std::vector<LoginItem> logins;      // saved logins, in storage order

    // {"v": 2, "accounts": [...], "logins": [...]}, always version 2.
    Json toJson() const;
    // Reads version 1 or 2; FormatError "Unsupported vault version" / "Invalid vault contents",
    // TypeError for bad entries. Fails as a whole.
    static VaultContents fromJson(const Json& object);
    // Parses JSON text (FormatError when malformed, TypeError when not an object) and decodes it,
    // in one pass without a Json tree; same results and errors as fromJson(parseJson(text)).
    static VaultContents fromJsonText(std::string_view text);
    // The compact JSON text of `toJson()` (the same bytes), written directly.
    std::string toJsonText() const;
};

}  // namespace corvane
