#include <gtest/gtest.h>

#include <algorithm>

#include "core/vault_search.h"

namespace corvane {
namespace {

AuthAccount account(std::string issuer, std::string label = "", std::string id = "") {
    AuthAccount a;
    a.id = id.empty() ? issuer + "/" + label : id;
    a.issuer = std::move(issuer);
    a.label = std::move(label);
    a.secret = "JBSWY3DP";
    return a;
}

std::vector<std::string> issuers(const std::vector<AuthAccount>& list) {
    std::vector<std::string> out;
    for (const auto& a : list) {
        out.push_back(a.issuer);
    }
    return out;
}

TEST(FilterVaultAccounts, BlankTextReturnsTheListUnchanged) {
    const std::vector<AuthAccount> list{account("b"), account("a")};
    EXPECT_EQ(issuers(filterVaultAccounts(list, "   ")), (std::vector<std::string>{"b", "a"}));
    EXPECT_EQ(issuers(filterVaultAccounts(list, "")), (std::vector<std::string>{"b", "a"}));
}

TEST(FilterVaultAccounts, MatchesIssuerOrLabelIgnoringCaseInOrder) {
    const std::vector<AuthAccount> list{account("GitHub", "dev"), account("Mail", "github-bot"),
                                        account("Bank", "alice"), account("ÉLÉCTRIQUE", "x")};
    EXPECT_EQ(issuers(filterVaultAccounts(list, "  GITHUB ")),
              (std::vector<std::string>{"GitHub", "Mail"}));
    EXPECT_EQ(issuers(filterVaultAccounts(list, "ÉLéctr")),
              (std::vector<std::string>{"ÉLÉCTRIQUE"}));
    EXPECT_TRUE(filterVaultAccounts(list, "JBSWY").empty());  // the secret is never searched
}

TEST(CompareVaultAccounts, OrdersByLowerCasedIssuerThenLabel) {
    EXPECT_LT(compareVaultAccounts(account("A"), account("b")), 0);
    EXPECT_LT(compareVaultAccounts(account("a"), account("b")), 0);
    EXPECT_EQ(compareVaultAccounts(account("A"), account("a")), 0);
    EXPECT_LT(compareVaultAccounts(account("x", "Alice"), account("X", "bob")), 0);
    // UTF-16 code units, not code points: U+1F600 is the surrogate pair D83D DE00 and so sorts
    // before U+FF21, although its code point is larger.
    EXPECT_LT(compareVaultAccounts(account("\xf0\x9f\x98\x80"), account("\xef\xbc\xa1")), 0);
}

TEST(IsAdminVaultAccount, NeedsTheWholeWordAdmin) {
    const struct {
        const char* issuer;
        bool admin;
    } cases[] = {{"Admin", true},          {"Acme Admin", true},
                 {"acme-ADMIN", true},     {"admin:console", true},
                 {"Administrator", false}, {"sysadmin", false},
                 {"Acme", false},          {"", false}};
    for (const auto& c : cases) {
        EXPECT_EQ(isAdminVaultAccount(account(c.issuer)), c.admin) << c.issuer;
    }
}

// The groups are each in compareVaultAccounts' order, equal accounts kept in their given order:
// case, labels breaking ties, characters outside the basic plane, equal keys.
TEST(GroupVaultAccounts, EachGroupIsInTheComparisonsStableOrder) {
    const std::vector<AuthAccount> list{
        account("beta", "x", "1"),
        account("Beta", "a", "2"),
        account("\xf0\x9f\x98\x80", "", "3"),
        account("\xef\xbc\xa1", "", "4"),
        account("ÉLAN", "", "5"),
        account("élan", "", "6"),
        account("beta", "X", "7"),
        account("Ops Admin", "b", "8"),
        account("ops admin", "a", "9"),
        account("alpha", "", "10"),
        account("Beta", "A", "11"),
    };
    const auto ids = [](const std::vector<AuthAccount>& accounts) {
        std::vector<std::string> out;
        for (const auto& a : accounts) {
            out.push_back(a.id);
        }
        return out;
    };
    const auto expected = [&](bool admin) {
        std::vector<AuthAccount> group;
        for (const auto& a : list) {
            if (isAdminVaultAccount(a) == admin) {
                group.push_back(a);
            }
        }
        std::stable_sort(group.begin(), group.end(), [](const auto& a, const auto& b) {
            return compareVaultAccounts(a, b) < 0;
        });
        return ids(group);
    };
    const auto groups = groupVaultAccounts(list);
    EXPECT_EQ(ids(groups.regular), expected(false));
    EXPECT_EQ(ids(groups.admin), expected(true));
    EXPECT_EQ(ids(groups.regular),
              (std::vector<std::string>{"10", "2", "11", "1", "7", "5", "6", "3", "4"}));
}

TEST(GroupVaultAccounts, SplitsThenSortsEachGroup) {
    const auto groups = groupVaultAccounts({account("b"), account("Zeta Admin"), account("A"),
                                            account("a", "", "a2"), account("Admin")});
    ASSERT_EQ(groups.regular.size(), 3u);
    EXPECT_EQ(groups.regular.back().issuer, "b");
    EXPECT_EQ(issuers(groups.admin), (std::vector<std::string>{"Admin", "Zeta Admin"}));
}

}  // namespace
}  // namespace corvane
