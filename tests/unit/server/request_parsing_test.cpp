/*
 * Checks the server's request-parsing helpers against tables of inputs: If-Match revisions, bearer
 * tokens, id and hex checks, target paths, single byte ranges and JSON request bodies. Each table
 * test sends every case through its parser and adds the header to the failure message, or "(none)"
 * when it is absent, so a failing row can be found.
 */
#include <gtest/gtest.h>

#include "core/error.h"
#include "request_parsing.h"

namespace corvane::server {
namespace {

// A revision must be a positive decimal with no leading zero, inside plain double quotes, and must
// stand alone. 9223372036854775807 is the largest int64, and one more is invalid rather than
// wrapped. Weak tags, lists, signs, inner spaces and a doubled star are all invalid, and every
// case that is not an accepted revision reports revision 0.
TEST(RequestParsing, IfMatchTakesAStarOrOneQuotedRevision) {
    struct Case {
        std::optional<std::string_view> header;
        IfMatch::Kind kind;
        std::int64_t revision;
    };
    const std::vector<Case> cases = {
        {std::nullopt, IfMatch::Kind::absent, 0},
        {"*", IfMatch::Kind::any, 0},
        {"\"7\"", IfMatch::Kind::revision, 7},
        {"\"9223372036854775807\"", IfMatch::Kind::revision, 9223372036854775807},
        {"\"9223372036854775808\"", IfMatch::Kind::invalid, 0},
        {"\"0\"", IfMatch::Kind::invalid, 0},
        {"\"07\"", IfMatch::Kind::invalid, 0},
        {"7", IfMatch::Kind::invalid, 0},
        {"W/\"7\"", IfMatch::Kind::invalid, 0},
        {"\"7\", \"8\"", IfMatch::Kind::invalid, 0},
        {"\"-1\"", IfMatch::Kind::invalid, 0},
        {"\"\"", IfMatch::Kind::invalid, 0},
        {"\" 7\"", IfMatch::Kind::invalid, 0},
        {"**", IfMatch::Kind::invalid, 0},
    };
    for (const Case& c : cases) {
        const IfMatch parsed = parseIfMatch(c.header);
        EXPECT_EQ(parsed.kind, c.kind) << c.header.value_or("(none)");
        EXPECT_EQ(parsed.revision, c.revision) << c.header.value_or("(none)");
    }
}

// The scheme must match case-sensitively and be followed by exactly one space. The token must be
// non-empty visible ASCII, so a space, a tab or DEL is refused. A 513-character token is also
// refused.
TEST(RequestParsing, BearerTokensAreVisibleAsciiAfterTheScheme) {
    EXPECT_EQ(bearerToken("Bearer abc-_DEF"), "abc-_DEF");
    for (const char* bad :
         {"bearer abc", "Bearer ", "Bearer a b", "Basic abc", "Bearer\tabc", "Bearer \x7f"}) {
        EXPECT_EQ(bearerToken(bad), std::nullopt) << bad;
    }
    EXPECT_EQ(bearerToken("Bearer " + std::string(513, 'a')), std::nullopt);
    EXPECT_EQ(bearerToken(std::nullopt), std::nullopt);
}

// Vault ids must be non-empty and use letters, digits, '-' and '_', and 129 characters is too
// long. isLowerHex needs exactly the given length and lowercase digits. targetPath drops the query
// string and gives an empty path for an absolute-form target.
TEST(RequestParsing, IdsHaveTheirAlphabetAndLength) {
    EXPECT_TRUE(isVaultId("Ab0-_z"));
    EXPECT_FALSE(isVaultId(""));
    EXPECT_FALSE(isVaultId("a=b"));
    EXPECT_FALSE(isVaultId(std::string(129, 'a')));
    EXPECT_TRUE(isLowerHex("0123456789abcdef", 16));
    EXPECT_FALSE(isLowerHex("0123456789ABCDEF", 16));
    EXPECT_FALSE(isLowerHex("0123456789abcde", 16));
    EXPECT_EQ(targetPath("/downloads/a?x=1"), "/downloads/a");
    EXPECT_EQ(targetPath("http://host/x"), "");
}

// Every case uses a 100-byte resource. An open end, or an end past the resource, is clamped to
// byte 99, so bytes=90-1000 gives first 90 and length 10. A 30-byte suffix starts at 70, and a
// suffix longer than the resource gives all 100 bytes from 0. A start at or past 100, or a zero
// suffix, is unsatisfiable. Reversed, multi-range, other-unit, non-numeric and overflowing headers
// fall back to the whole body instead of failing.
TEST(RequestParsing, RangesOfOneByteSpan) {
    using K = ByteRange::Kind;
    struct Case {
        std::optional<std::string_view> header;
        K kind;
        std::uint64_t first;
        std::uint64_t length;
    };
    const std::vector<Case> cases = {
        {std::nullopt, K::whole, 0, 0},
        {"bytes=0-9", K::part, 0, 10},
        {"bytes=90-", K::part, 90, 10},
        {"bytes=90-1000", K::part, 90, 10},
        {"bytes=-30", K::part, 70, 30},
        {"bytes=-300", K::part, 0, 100},
        {"bytes=100-", K::unsatisfiable, 0, 0},
        {"bytes=-0", K::unsatisfiable, 0, 0},
        {"bytes=5-4", K::whole, 0, 0},
        {"bytes=0-1,5-6", K::whole, 0, 0},
        {"items=0-1", K::whole, 0, 0},
        {"bytes=a-b", K::whole, 0, 0},
        {"bytes=99999999999999999999-", K::whole, 0, 0},
    };
    for (const Case& c : cases) {
        const ByteRange range = parseRange(c.header, 100);
        EXPECT_EQ(range.kind, c.kind) << c.header.value_or("(none)");
        EXPECT_EQ(range.first, c.first) << c.header.value_or("(none)");
        EXPECT_EQ(range.length, c.length) << c.header.value_or("(none)");
    }
}

// Blobs are base64 strings decoded to bytes, so "AAEC/w==" becomes 0, 1, 2, 255. readTransferBody
// also requires an integer expiresAt, and readRotationBody requires a non-empty token without
// spaces.
TEST(RequestParsing, BodiesAreObjectsWithTypedMembers) {
    EXPECT_EQ(readBackupBody(R"({"encryptedBlob":"AAEC/w=="})"), (Bytes{0, 1, 2, 0xff}));
    const TransferBody transfer = readTransferBody(R"({"encryptedBlob":"AA==","expiresAt":5})");
    EXPECT_EQ(transfer.blob, Bytes{0});
    EXPECT_EQ(transfer.expiresAt, 5);
    EXPECT_EQ(readRotationBody(R"({"newToken":"tok"})"), "tok");
    // Every rejected body throws FormatError: empty text, a non-object, truncated JSON, a wrong
    // member type, invalid base64, a missing member, or text after the object. The two adjacent
    // literals below join into one string that ends in an extra x.
    for (const char* bad : {"", "[]", "{", R"({"encryptedBlob":5})", R"({"encryptedBlob":"A"})",
                            R"({"encryptedBlob":"AA=="})"
                            "x",
                            R"({"other":"AA=="})"}) {
        EXPECT_THROW(readBackupBody(bad), FormatError) << bad;
    }
    for (const char* bad :
         {R"({"encryptedBlob":"AA=="})", R"({"encryptedBlob":"AA==","expiresAt":1.5})",
          R"({"encryptedBlob":"AA==","expiresAt":"5"})"}) {
        EXPECT_THROW(readTransferBody(bad), FormatError) << bad;
    }
    for (const char* bad : {R"({"newToken":""})", R"({"newToken":"a b"})", R"({"newToken":1})"}) {
        EXPECT_THROW(readRotationBody(bad), FormatError) << bad;
    }
}

}  // namespace
}  // namespace corvane::server
