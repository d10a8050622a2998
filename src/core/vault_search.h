#pragma once

#include <string_view>
#include <vector>

#include "core/auth_account.h"

namespace corvane {

// The account list split for display: ordinary accounts and administrator accounts, each sorted.
struct VaultAccountGroups {
    std::vector<AuthAccount> regular;  // accounts that are not administrator accounts
    std::vector<AuthAccount> admin;    // administrator accounts ("… Admin")
};

// Accounts whose lower-cased issuer, or else label, contains the trimmed, lower-cased search
// text, in the given order; the list itself when the text is blank.
std::vector<AuthAccount> filterVaultAccounts(const std::vector<AuthAccount>& accounts,
                                             std::string_view text);
// Orders by lower-cased issuer, then lower-cased label, by UTF-16 code units: <0, 0 or >0.
int compareVaultAccounts(const AuthAccount& a, const AuthAccount& b);
// True when one of the issuer's lower-cased a–z/0–9 words is exactly "admin".
bool isAdminVaultAccount(const AuthAccount& account);
// Splits into regular and admin accounts, each sorted with compareVaultAccounts.
VaultAccountGroups groupVaultAccounts(const std::vector<AuthAccount>& accounts);

}  // namespace corvane
