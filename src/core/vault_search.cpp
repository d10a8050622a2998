#include "core/vault_search.h"

#include <algorithm>
#include <string>

#include "core/text.h"

namespace corvane {

std::vector<AuthAccount> filterVaultAccounts(const std::vector<AuthAccount>& accounts,
                                             std::string_view text) {
    const std::string needle = toLowerUnicode(trimmed(text));
    if (needle.empty()) {
        return accounts;
    }
    std::vector<AuthAccount> matches;
    for (const AuthAccount& account : accounts) {
        if (toLowerUnicode(account.issuer).find(needle) != std::string::npos ||
            toLowerUnicode(account.label).find(needle) != std::string::npos) {
            matches.push_back(account);
        }
    }
    return matches;
}

int compareVaultAccounts(const AuthAccount& a, const AuthAccount& b) {
    const int byIssuer = compareUtf16(toLowerUnicode(a.issuer), toLowerUnicode(b.issuer));
    if (byIssuer != 0) {
        return byIssuer;
    }
    return compareUtf16(toLowerUnicode(a.label), toLowerUnicode(b.label));
}

bool isAdminVaultAccount(const AuthAccount& account) {
    const std::string issuer = toLowerUnicode(account.issuer);
    std::string word;
    auto isWordChar = [](char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); };
    for (std::size_t i = 0; i <= issuer.size(); ++i) {
        if (i < issuer.size() && isWordChar(issuer[i])) {
            word.push_back(issuer[i]);
            continue;
        }
        if (word == "admin") {
            return true;
        }
        word.clear();
    }
    return false;
}

VaultAccountGroups groupVaultAccounts(const std::vector<AuthAccount>& accounts) {
    VaultAccountGroups groups;
    for (const AuthAccount& account : accounts) {
        (isAdminVaultAccount(account) ? groups.admin : groups.regular).push_back(account);
    }
    const auto less = [](const AuthAccount& a, const AuthAccount& b) {
        return compareVaultAccounts(a, b) < 0;
    };
    std::stable_sort(groups.regular.begin(), groups.regular.end(), less);
    std::stable_sort(groups.admin.begin(), groups.admin.end(), less);
    return groups;
}

}  // namespace corvane
