/*
 * Tests TrustedRelyingParties: the built-in rows and their order, lookup by id through require,
 * merging directory rows into the table, the rule for which origins count as trusted, and how a
 * party builds a channel endpoint URL. Each table starts from builtInRows with
 * deployment::kTrustedDomain, so merges and origin checks are measured against that domain.
 */
#include <gtest/gtest.h>

#include "core/error.h"
#include "deployment/deployment_settings.h"
#include "scan_login/trusted_relying_party.h"

namespace corvane {
namespace {

// The name is used as both name and accountIssuer.
TrustedRelyingParty party(int id, const std::string& origin, const std::string& name = "Added") {
    return TrustedRelyingParty{id, name, DeepLinkUri::parse(origin), name};
}

TrustedRelyingParties testTable() {
    return TrustedRelyingParties(TrustedRelyingParties::builtInRows(),
                                 std::string(deployment::kTrustedDomain));
}

// Returns the message of the FormatError that require throws, or "(found)" when the id is in the
// table.
std::string requireError(const TrustedRelyingParties& table, int id) {
    try {
        table.require(id);
    } catch (const FormatError& error) {
        return error.message();
    }
    return "(found)";
}

TEST(TrustedRelyingParties, BuiltInRowsInTheirOrderAllOnTheTrustedDomain) {
    const TrustedRelyingParties table = testTable();
    std::vector<std::tuple<int, std::string, std::string>> seen;
    // Every built-in origin must pass the trust rule and carry an empty path.
    for (const auto& row : table.rows()) {
        seen.emplace_back(row.id, row.name, row.accountIssuer);
        EXPECT_TRUE(table.trustedOrigin(row.origin)) << row.name;
        EXPECT_EQ(row.origin.path(), "") << row.name;
    }
    // Ids skip 3, and a name may differ from its issuer, as with id 7.
    const std::vector<std::tuple<int, std::string, std::string>> expected = {
        {2, "Postwick", "Postwick"},
        {4, "Norrin Portal", "Norrin Portal"},
        {5, "Trackforge", "Trackforge"},
        {6, "Corvane Admin", "Corvane Admin"},
        {7, "Form Smith v4", "Form Smith"},
        {8, "FS Desktop Admin", "FS Desktop Admin"},
        {9, "Sagewell Admin", "Sagewell Admin"},
    };
    EXPECT_EQ(seen, expected);
    // Row 4 sits on the trusted domain itself, while row 6 sits on kServiceHost.
    EXPECT_EQ(table.require(4).origin.host(), deployment::kTrustedDomain);
    EXPECT_EQ(table.require(6).origin.host(), deployment::kServiceHost);
}

TEST(TrustedRelyingParties, RequireKnowsOnlyRowsInTheTable) {
    TrustedRelyingParties table = testTable();
    EXPECT_EQ(table.require(2).name, "Postwick");
    // The probes cover 0, gaps among the built-ins (1 and 3), the id just past them (10) and 255.
    for (const int id : {0, 1, 3, 10, 255}) {
        EXPECT_EQ(requireError(table, id), "This sign-in provider is not trusted by Corvane") << id;
    }
    // After a merge, require also finds the new row.
    table.mergeDirectory({party(3, "https://quarry.norrin.example")});
    EXPECT_EQ(table.require(3).origin.host(), "quarry.norrin.example");
}

TEST(TrustedRelyingParties, MergingOnlyAddsNewIdsOnTrustedOrigins) {
    TrustedRelyingParties table = testTable();
    const std::string postwickHost = table.require(2).origin.host();
    // Id 2 clashes with a built-in, id 3 appears twice, id 11's host only starts with the domain,
    // and id 12 is new and valid.
    table.mergeDirectory({
        party(2, "https://evil.norrin.example", "Not Postwick"),
        party(3, "https://first.norrin.example", "First"),
        party(3, "https://second.norrin.example", "Second"),
        party(11, "https://norrin.example.evil", "Outside"),
        party(12, "https://twelve.norrin.example", "Twelve"),
    });
    // An existing id keeps its built-in row: both the name and the host are unchanged.
    EXPECT_EQ(table.require(2).name, "Postwick");
    EXPECT_EQ(table.require(2).origin.host(), postwickHost);
    // Of two rows with the same new id, the first one wins.
    EXPECT_EQ(table.require(3).name, "First");
    EXPECT_THROW(table.require(11), FormatError);
    // 7 built-ins plus ids 3 and 12 make 9 rows, with the merged rows appended after the built-ins
    // in input order.
    ASSERT_EQ(table.rows().size(), 9u);
    EXPECT_EQ(table.rows()[7].id, 3);
    EXPECT_EQ(table.rows()[8].id, 12);
}

TEST(TrustedRelyingParties, TrustedOriginRule) {
    // These cases require https, the default port (none or 443) and a host equal to the domain or
    // ending in "." plus the domain, compared without regard to case. A path, query or fragment
    // does not matter, so "evilnorrin.example" fails on the missing dot boundary.
    const struct {
        const char* origin;
        bool trusted;
    } cases[] = {
        {"https://norrin.example", true},
        {"https://mail.norrin.example", true},
        {"https://a.b.c.norrin.example", true},
        {"https://MAIL.Norrin.EXAMPLE", true},
        {"https://mail.norrin.example:443", true},
        {"https://mail.norrin.example/any/path?q=1#f", true},
        {"https://evilnorrin.example", false},
        {"https://norrin.example.evil", false},
        {"https://mail.norrin.example:8443", false},
        {"https://mail.norrin.example:80", false},
        {"http://mail.norrin.example", false},
        {"ftp://mail.norrin.example", false},
        {"https:///path-only", false},
        {"https://example", false},
    };
    const TrustedRelyingParties table = testTable();
    for (const auto& c : cases) {
        EXPECT_EQ(table.trustedOrigin(DeepLinkUri::parse(c.origin)), c.trusted) << c.origin;
    }
}

TEST(TrustedRelyingParty, ChannelEndpointReplacesOnlyThePath) {
    const struct {
        const char* origin;
        const char* expected;
    } cases[] = {
        {"https://mail.norrin.example",
         "https://mail.norrin.example/api/auth/scan/channel/00ab/context"},
        {"https://mail.norrin.example/old/path",
         "https://mail.norrin.example/api/auth/scan/channel/00ab/context"},
        {"https://mail.norrin.example:8443/?tenant=4#top",
         "https://mail.norrin.example:8443/api/auth/scan/channel/00ab/context?tenant=4#top"},
    };
    // Only the path is replaced by the channel route; port, query and fragment are kept as given.
    for (const auto& c : cases) {
        EXPECT_EQ(party(2, c.origin).channelEndpoint("00ab", "context"), c.expected) << c.origin;
    }
}

}  // namespace
}  // namespace corvane
