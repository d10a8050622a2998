/*
 * Search, ordering and grouping of accounts for display. Each function works on issuer and label
 * lower-cased with toLowerUnicode and compares them by UTF-16 code units. groupVaultAccounts
 * lower-cases each account once, sorts in the same order as compareVaultAccounts and splits off
 * accounts whose issuer holds the whole word "admin".
 */
#include "core/vault_search.h"

#include <algorithm>
#include <string>

#include "core/text.h"

namespace corvane {

std::vector<AuthAccount> filterVaultAccounts(const std::vector<AuthAccount>& accounts,
                                             std::string_view text) {
    // A needle that is empty after trimming returns a copy of the whole list.
    const std::string needle = toLowerUnicode(trimmed(text));
    if (needle.empty()) {
        return accounts;
    }
    std::vector<AuthAccount> matches;
    for (const AuthAccount& account : accounts) {
        // An account that matches on both issuer and label is still added only once.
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

namespace {

// True when one of the lower-cased issuer's a–z/0–9 words is exactly "admin".
bool isAdminIssuer(const std::string& issuer) {
    std::string word;
    auto isWordChar = [](char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); };
    // The loop runs one step past the end so the last word is checked too. For "acme admin",
    // "admin" is compared at i == size. Any other byte, including non-ASCII, ends a word, so
    // "admin-portal" matches and "superadmin" does not.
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

}  // namespace

bool isAdminVaultAccount(const AuthAccount& account) {
    return isAdminIssuer(toLowerUnicode(account.issuer));
}

VaultAccountGroups groupVaultAccounts(const std::vector<AuthAccount>& accounts) {
    // Each account's sort keys, lower-cased once rather than in every comparison.
    struct Keyed {
        std::string issuer;
        std::string label;
        const AuthAccount* account;
    };
    std::vector<Keyed> regular;
    std::vector<Keyed> admin;
    for (const AuthAccount& account : accounts) {
        // Each account is classified from the issuer already lower-cased for sorting.
        Keyed keyed{toLowerUnicode(account.issuer), toLowerUnicode(account.label), &account};
        (isAdminIssuer(keyed.issuer) ? admin : regular).push_back(std::move(keyed));
    }
    // The order of compareVaultAccounts.
    const auto less = [](const Keyed& a, const Keyed& b) {
        const int byIssuer = compareUtf16(a.issuer, b.issuer);
        return (byIssuer != 0 ? byIssuer : compareUtf16(a.label, b.label)) < 0;
    };
    const auto sorted = [&less](std::vector<Keyed>& keyed) {
        // The stable sort keeps storage order for accounts whose issuer and label compare equal.
        std::stable_sort(keyed.begin(), keyed.end(), less);
        std::vector<AuthAccount> out;
        out.reserve(keyed.size());
        for (const Keyed& k : keyed) {
            // The groups hold copies of the accounts, so they stay valid after the input list
            // changes.
            out.push_back(*k.account);
        }
        return out;
    };
    VaultAccountGroups groups;
    groups.regular = sorted(regular);
    groups.admin = sorted(admin);
    return groups;
}

}  // namespace corvane
