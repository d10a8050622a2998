/*
 * Tests the scan-login approval code: canonicalOrigin and sameOrigin, the byte layout
 * buildApprovalChallenge produces, the inputs it refuses, and the rule that decides whether a
 * stored account may approve for a trusted relying party. Failures are compared through errorOf as
 * the error's text form, so a table row that throws the wrong error, or none, shows the actual
 * text.
 */
#include <gtest/gtest.h>

#include "core/error.h"
#include "scan_login/approval_challenge.h"
#include "sign_in_fixtures.h"

namespace corvane {
namespace {

using namespace testing;

// Returns the text form of a CorvaneError thrown by action, or (no error) when nothing was thrown;
// other exception types pass through uncaught.
std::string errorOf(const std::function<void()>& action) {
    try {
        action();
    } catch (const CorvaneError& error) {
        return error.textForm();
    }
    return "(no error)";
}

TEST(CanonicalOrigin, Table) {
    const struct {
        const char* uri;
        const char* canonical;
    } cases[] = {
        {"https://mail.norrin.example", "https://mail.norrin.example"},
        {"https://MAIL.Norrin.example/", "https://mail.norrin.example"},
        {"https://mail.norrin.example:443", "https://mail.norrin.example"},
        {"https://mail.norrin.example:8443", "https://mail.norrin.example:8443"},
        {"https://mail.norrin.example/login", nullptr},
        {"https://mail.norrin.example?x", nullptr},
        {"https://mail.norrin.example#x", nullptr},
        {"https://user@mail.norrin.example", nullptr},
        {"http://mail.norrin.example", nullptr},
        {"https:///", nullptr},
    };
    // A valid origin is lower-cased and loses a trailing slash and the default port 443, but keeps
    // any other port. A path, query, fragment, user part, http scheme or empty host is rejected.
    for (const auto& c : cases) {
        const DeepLinkUri uri = DeepLinkUri::parse(c.uri);
        if (c.canonical) {
            EXPECT_EQ(canonicalOrigin(uri), c.canonical) << c.uri;
        } else {
            EXPECT_EQ(errorOf([&] { canonicalOrigin(uri); }),
                      "Format error: Invalid relying-party origin")
                << c.uri;
        }
    }
    // sameOrigin compares canonical forms, so port 443 and case differences do not matter. An
    // input that is not a bare origin throws instead of returning false.
    EXPECT_TRUE(sameOrigin(DeepLinkUri::parse("https://a.norrin.example:443/"),
                           DeepLinkUri::parse("https://A.norrin.example")));
    EXPECT_FALSE(sameOrigin(DeepLinkUri::parse("https://a.norrin.example:444"),
                            DeepLinkUri::parse("https://a.norrin.example")));
    EXPECT_THROW(sameOrigin(DeepLinkUri::parse("https://a.norrin.example/x"),
                            DeepLinkUri::parse("https://a.norrin.example")),
                 FormatError);
}

TEST(ApprovalChallenge, LayoutByteForByte) {
    const ScanLoginPayload payload = signInPayload(2);
    const std::string origin = "https://mail.norrin.example";
    const std::string label = "ann\xc3\xa9";
    const Bytes challenge = buildApprovalChallenge(payload, DeepLinkUri::parse(origin + ":443/"),
                                                   label, "123456", 0x0102030405060708);
    // The offsets below trace this layout: a 22-byte tag including its NUL, the byte 2 at 22, the
    // channel id from 23, the browser key from 39, and the expiry as 4 big-endian bytes at 71.
    // Then come 12 bytes at 75, the origin at 87, the label, one code-length byte and the code.
    // With a six-digit code, that is 87 + 1 + 6 = 94 bytes besides the origin and label.
    ASSERT_EQ(challenge.size(), 94 + origin.size() + label.size());
    EXPECT_EQ(textOf(ByteView(challenge).first(22)), std::string("CORVANE-SCAN-LOGIN-V1\0", 22));
    EXPECT_EQ(challenge[22], 2);
    EXPECT_TRUE(
        std::equal(payload.channelId().begin(), payload.channelId().end(), challenge.begin() + 23));
    EXPECT_TRUE(std::equal(payload.browserPublicKey().begin(), payload.browserPublicKey().end(),
                           challenge.begin() + 39));
    const auto expiry = static_cast<std::uint32_t>(payload.expiresAt());
    EXPECT_EQ(toHex(ByteView(challenge).subspan(71, 4)),
              toHex(Bytes{
                  static_cast<std::uint8_t>(expiry >> 24), static_cast<std::uint8_t>(expiry >> 16),
                  static_cast<std::uint8_t>(expiry >> 8), static_cast<std::uint8_t>(expiry)}));
    // The 12 bytes are 0x001b (27, the origin's length), 0x0005 (the label's 5 bytes) and the
    // counter as 8 big-endian bytes. The origin is written in canonical form, without the :443/
    // that was passed in.
    EXPECT_EQ(toHex(ByteView(challenge).subspan(75, 12)), "001b00050102030405060708");
    EXPECT_EQ(textOf(ByteView(challenge).subspan(87, origin.size())), origin);
    EXPECT_EQ(textOf(ByteView(challenge).subspan(87 + origin.size(), label.size())), label);
    EXPECT_EQ(challenge[87 + origin.size() + label.size()], 6);
    EXPECT_EQ(textOf(ByteView(challenge).last(6)), "123456");

    // An eight-digit code adds two bytes, giving 96 plus the origin and label.
    EXPECT_EQ(
        buildApprovalChallenge(payload, DeepLinkUri::parse(origin), label, "12345678", 0).size(),
        96 + origin.size() + label.size());
}

TEST(ApprovalChallenge, RefusesWhatCannotBeSigned) {
    const ScanLoginPayload payload = signInPayload(2);
    const DeepLinkUri origin = DeepLinkUri::parse("https://mail.norrin.example");
    const struct {
        const char* what;
        std::string label;
        std::string code;
        std::int64_t counter;
    } cases[] = {
        {"7 digits", "ann", "1234567", 1},
        {"5 digits", "ann", "12345", 1},
        {"a letter", "ann", "12345a", 1},
        {"empty label", "", "123456", 1},
        {"negative counter", "ann", "123456", -1},
        {"label over 65535 bytes", std::string(65536, 'l'), "123456", 1},
    };
    // Codes of 5 or 7 digits or containing a letter, an empty label, a negative counter and a
    // label too long for a 16-bit length are all refused with the same approval error.
    for (const auto& c : cases) {
        EXPECT_EQ(
            errorOf([&] { buildApprovalChallenge(payload, origin, c.label, c.code, c.counter); }),
            "Format error: Invalid enrolled-factor approval")
            << c.what;
    }
    // The largest label, 65535 bytes, still fits, giving 94 + 27 + 65535 bytes.
    EXPECT_EQ(buildApprovalChallenge(payload, origin, std::string(65535, 'l'), "123456", 0).size(),
              94 + 27 + 65535u);
    // Every other input here is invalid as well, yet the origin error is the one reported, so the
    // origin is checked first.
    EXPECT_EQ(errorOf([&] {
                  buildApprovalChallenge(payload, DeepLinkUri::parse("https://a.norrin.example/p"),
                                         "", "1", -1);
              }),
              "Format error: Invalid relying-party origin");
}

TEST(ScanLoginAccountTrust, IssuerRule) {
    const TrustedRelyingParty postwick = partyAt(2, "https://mail.norrin.example", "Postwick");
    TrustedRelyingParty formSmith = partyAt(7, "https://forms.apps.norrin.example", "Form Smith");
    formSmith.name = "Form Smith v4";
    const struct {
        const TrustedRelyingParty* party;
        const char* issuer;
        const char* label;
        bool trusted;
    } cases[] = {
        {&postwick, "Postwick", "ann", true},
        {&postwick, "  Postwick\t", "ann", true},
        {&postwick, "postwick", "ann", false},
        {&postwick, "POSTWICK", "ann", false},
        {&postwick, "Postwick", "", false},
        {&postwick, "Postwick", "   ", false},
        {&postwick, "   ", "ann", false},
        {&postwick, "Formsmith", "ann", false},
        {&formSmith, "Form Smith", "ann", true},
        {&formSmith, "Formsmith", "ann", true},
        {&formSmith, "Form Smith 2", "ann", true},
        {&formSmith, " Form Smith 2 ", "ann", true},
        {&formSmith, "Form Smith v4", "ann", false},
        {&formSmith, "FormSmith", "ann", false},
        {&formSmith, "Form Smith 3", "ann", false},
    };
    // For postwick, the issuer must match case-sensitively once surrounding whitespace is trimmed,
    // and a blank label or issuer is not trusted. formSmith accepts several spellings, yet its
    // name, changed to Form Smith v4, is refused as an issuer, so the party's name is not what
    // gets matched.
    for (const auto& c : cases) {
        EXPECT_EQ(isTrustedScanLoginAccount(*c.party, account(c.issuer, c.label)), c.trusted)
            << c.party->accountIssuer << " / '" << c.issuer << "' / '" << c.label << "'";
    }
    // An account built with a third argument of 7 is still trusted by the party created with 2, so
    // that value does not enter this rule.
    EXPECT_TRUE(isTrustedScanLoginAccount(postwick, account("Postwick", "ann", 7)));
}

}  // namespace
}  // namespace corvane
