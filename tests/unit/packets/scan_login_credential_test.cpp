/*
 * Checks ScanLoginCredential's JSON form: toJson writes relyingPartyId, accountLabel and the seed
 * as padded standard base64, and fromJson rebuilds an equal credential. The refusal table shows
 * which malformed members raise a format error and which raise a type error. It also shows that a
 * seed of the wrong length is refused even when the other members are missing.
 */
#include <gtest/gtest.h>

#include "core/error.h"
#include "scan_login/scan_login_credential.h"

namespace corvane {
namespace {

TEST(ScanLoginCredential, JsonFormRoundTrips) {
    ScanLoginCredential credential;
    credential.relyingPartyId = 3;
    // The leading and trailing spaces survive into the JSON below, so the label is not trimmed.
    credential.accountLabel = " Ann ";
    credential.seed = SecretBytes(32);
    for (int i = 0; i < 32; ++i) {
        // Seed bytes 0xe0 to 0xff make the expected text contain '+' and '/', which pins the
        // standard base64 alphabet rather than base64url.
        credential.seed.data()[i] = static_cast<std::uint8_t>(0xe0 + i);
    }
    const Json json = credential.toJson();
    EXPECT_EQ(
        dumpCompact(json),
        R"({"relyingPartyId":3,"accountLabel":" Ann ","seed":"4OHi4+Tl5ufo6err7O3u7/Dx8vP09fb3+Pn6+/z9/v8="})");
    EXPECT_EQ(ScanLoginCredential::fromJson(json), credential);
}

TEST(ScanLoginCredential, RejectsBadMembersSeedFirst) {
    const std::string seed = "AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8=";
    // The second case lacks relyingPartyId and accountLabel yet still gets the seed's format
    // error, so the seed is checked before the other members.
    const struct {
        const char* json;
        ErrorKind kind;
        const char* message;  // empty: any message of that kind
    } cases[] = {
        {R"({"relyingPartyId":1,"accountLabel":"a","seed":"AAEC"})", ErrorKind::format,
         "Invalid scan-login credential seed"},
        {R"({"seed":"AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8fIA=="})", ErrorKind::format,
         "Invalid scan-login credential seed"},
        {R"({"relyingPartyId":1,"accountLabel":"a","seed":"not base64!"})", ErrorKind::format, ""},
        {R"({"relyingPartyId":1,"accountLabel":"a"})", ErrorKind::type, ""},
        {R"({"relyingPartyId":1,"accountLabel":"a","seed":7})", ErrorKind::type, ""},
        {R"({"accountLabel":"a","seed":"AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8="})",
         ErrorKind::type, ""},
        {R"({"relyingPartyId":"1","accountLabel":"a","seed":"AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8="})",
         ErrorKind::type, ""},
        {R"({"relyingPartyId":1.5,"accountLabel":"a","seed":"AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8="})",
         ErrorKind::type, ""},
        {R"({"relyingPartyId":1,"accountLabel":null,"seed":"AAECAwQFBgcICQoLDA0ODxAREhMUFRYXGBkaGxwdHh8="})",
         ErrorKind::type, ""},
        {R"([1,2])", ErrorKind::type, ""},
    };
    for (const auto& c : cases) {
        try {
            ScanLoginCredential::fromJson(parseJson(c.json));
            ADD_FAILURE() << c.json;
        } catch (const CorvaneError& error) {
            EXPECT_EQ(error.kind(), c.kind) << c.json;
            // Cases with an empty message compare only the error kind.
            if (*c.message) {
                EXPECT_EQ(error.message(), c.message) << c.json;
            }
        }
    }
    const ScanLoginCredential ok = ScanLoginCredential::fromJson(
        parseJson(R"({"relyingPartyId":1,"accountLabel":"a","seed":")" + seed + "\"}"));
    // The 32-byte seed is accepted, and its last byte 0x1f shows the bytes are decoded in order.
    EXPECT_EQ(ok.seed.size(), 32u);
    EXPECT_EQ(ok.seed.data()[31], 0x1f);
}

}  // namespace
}  // namespace corvane
