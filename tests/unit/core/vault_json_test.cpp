#include <gtest/gtest.h>

#include <set>
#include <unordered_set>

#include "core/error.h"
#include "core/vault_contents.h"

namespace corvane {
namespace {

Json accountJson() {
    return Json::parse(R"({"id":"a1","issuer":"GitHub","label":"alice","secret":"JBSWY3DP",
                           "algorithm":"sha512","digits":7,"period":30})");
}

template <typename Error>
std::string failureOf(const std::function<void()>& action) {
    try {
        action();
    } catch (const Error& error) {
        return error.textForm();
    }
    return "<no error>";
}

TEST(TotpAlgorithm, ParsesWireNamesInAnyCaseOnly) {
    EXPECT_EQ(parseTotpAlgorithm("sha1"), TotpAlgorithm::sha1);
    EXPECT_EQ(parseTotpAlgorithm("Sha256"), TotpAlgorithm::sha256);
    EXPECT_EQ(parseTotpAlgorithm("SHA512"), TotpAlgorithm::sha512);
    EXPECT_EQ(parseTotpAlgorithm("\u017fha1"), TotpAlgorithm::sha1);  // long s upper-cases to S
    EXPECT_EQ(failureOf<FormatError>([] { parseTotpAlgorithm("\u017fha-1"); }),
              "Format error: Unsupported TOTP algorithm: \u017fha-1");
    EXPECT_EQ(failureOf<FormatError>([] { parseTotpAlgorithm("sha-256"); }),
              "Format error: Unsupported TOTP algorithm: sha-256");
    EXPECT_EQ(wireName(TotpAlgorithm::sha256), "SHA256");
}

TEST(AuthAccountJson, RoundTripsWithKeyOrderAndWireNames) {
    const AuthAccount account = AuthAccount::fromJson(accountJson());
    EXPECT_EQ(account.algorithm, TotpAlgorithm::sha512);
    EXPECT_EQ(account.digits, 7);  // not checked here; only code generation cares
    EXPECT_EQ(dumpCompact(account.toJson()),
              R"({"id":"a1","issuer":"GitHub","label":"alice","secret":"JBSWY3DP",)"
              R"("algorithm":"SHA512","digits":7,"period":30})");
}

TEST(AuthAccountJson, EveryMemberIsRequiredAndTyped) {
    for (const char* key : {"id", "issuer", "label", "secret", "algorithm", "digits", "period"}) {
        Json missing = accountJson();
        missing.erase(key);
        EXPECT_THROW(AuthAccount::fromJson(missing), TypeError) << key;
        Json nulled = accountJson();
        nulled[key] = nullptr;
        EXPECT_THROW(AuthAccount::fromJson(nulled), TypeError) << key;
    }
    for (const auto& [key, value] : std::vector<std::pair<const char*, Json>>{
             {"id", 5},
             {"digits", 6.0},
             {"digits", "6"},
             {"period", 30.5},
             {"secret", Json::array()},
             {"period", Json::parse("18446744073709551615")}}) {
        Json wrong = accountJson();
        wrong[key] = value;
        EXPECT_THROW(AuthAccount::fromJson(wrong), TypeError) << key << " = " << value.dump();
    }
    EXPECT_THROW(AuthAccount::fromJson(Json::array()), TypeError);
}

TEST(LoginItemJson, DefaultsAbsentAndNullMembersToEmptyText) {
    const LoginItem onlyId = LoginItem::fromJson(Json::parse(R"({"id":"x","note":null})"));
    EXPECT_EQ(onlyId, (LoginItem{"x", "", "", "", "", ""}));
    EXPECT_EQ(dumpCompact(onlyId.toJson()),
              R"({"id":"x","title":"","username":"","password":"","url":"","note":""})");
    EXPECT_THROW(LoginItem::fromJson(Json::parse(R"({"title":"t"})")), TypeError);
    EXPECT_THROW(LoginItem::fromJson(Json::parse(R"({"id":null})")), TypeError);
    EXPECT_THROW(LoginItem::fromJson(Json::parse(R"({"id":"x","url":3})")), TypeError);
}

TEST(LoginItem, NewIdIsThirtyTwoLowerHexDigitsAndFresh) {
    std::set<std::string> seen;
    for (int i = 0; i < 100; ++i) {
        const std::string id = LoginItem::newId();
        ASSERT_EQ(id.size(), 32u);
        EXPECT_EQ(id.find_first_not_of("0123456789abcdef"), std::string::npos) << id;
        seen.insert(id);
    }
    EXPECT_EQ(seen.size(), 100u);
}

TEST(VaultContentsJson, VersionsAndShapes) {
    const struct {
        const char* json;
        const char* error;  // empty: decodes
        std::size_t accounts;
        std::size_t logins;
    } cases[] = {
        {R"({"v":1,"accounts":[]})", "", 0, 0},
        {R"({"v":2,"accounts":[],"logins":"text"})", "", 0, 0},
        {R"({"v":2,"accounts":[],"logins":[{"id":"l"}]})", "", 0, 1},
        {R"({"v":2.0,"accounts":[],"logins":null})", "", 0, 0},
        {R"({"v":3,"accounts":[]})", "Format error: Unsupported vault version", 0, 0},
        {R"({"v":"2","accounts":[]})", "Format error: Unsupported vault version", 0, 0},
        {R"({"accounts":[]})", "Format error: Unsupported vault version", 0, 0},
        {R"({"v":2})", "Format error: Invalid vault contents", 0, 0},
        {R"({"v":2,"accounts":{}})", "Format error: Invalid vault contents", 0, 0},
    };
    for (const auto& c : cases) {
        if (std::string(c.error).empty()) {
            const VaultContents contents = VaultContents::fromJsonText(c.json);
            EXPECT_EQ(contents.accounts.size(), c.accounts) << c.json;
            EXPECT_EQ(contents.logins.size(), c.logins) << c.json;
        } else {
            EXPECT_EQ(failureOf<FormatError>([&] { VaultContents::fromJsonText(c.json); }), c.error)
                << c.json;
        }
    }
}

TEST(VaultContentsJson, BadElementsFailTheWholeDecode) {
    EXPECT_THROW(VaultContents::fromJsonText(R"({"v":2,"accounts":[1]})"), TypeError);
    EXPECT_THROW(VaultContents::fromJsonText(R"({"v":2,"accounts":[],"logins":["x"]})"), TypeError);
    EXPECT_THROW(VaultContents::fromJsonText(R"({"v":2,"accounts":[{"id":"a"}]})"), TypeError);
    EXPECT_THROW(VaultContents::fromJsonText("[]"), TypeError);
    EXPECT_THROW(VaultContents::fromJsonText("{\"v\":"), FormatError);
}

TEST(VaultContentsJson, AlwaysWritesVersionTwoAndKeepsOrder) {
    Json v1 = Json::parse(R"({"v":1,"accounts":[]})");
    v1["accounts"].push_back(accountJson());
    Json second = accountJson();
    second["id"] = "a0";
    v1["accounts"].push_back(second);
    const VaultContents contents = VaultContents::fromJson(v1);
    const Json written = contents.toJson();
    EXPECT_EQ(written.begin().key(), "v");
    EXPECT_EQ(written["v"], 2);
    EXPECT_EQ(written["accounts"][0]["id"], "a1");
    EXPECT_EQ(written["accounts"][1]["id"], "a0");
    EXPECT_EQ(written["logins"], Json::array());
    EXPECT_EQ(contents.toJsonText().rfind(R"({"v":2,"accounts":[{"id":"a1")", 0), 0u);
}

TEST(VaultValues, EqualityAndHashCoverEveryField) {
    const AuthAccount a = AuthAccount::fromJson(accountJson());
    AuthAccount b = a;
    EXPECT_EQ(a, b);
    EXPECT_EQ(std::hash<AuthAccount>{}(a), std::hash<AuthAccount>{}(b));
    b.period = 60;
    EXPECT_NE(a, b);
    std::unordered_set<AuthAccount> set{a, b};
    EXPECT_EQ(set.size(), 2u);

    const LoginItem x{"1", "t", "u", "p", "w", "n"};
    LoginItem y = x;
    EXPECT_EQ(x, y);
    y.note = "other";
    EXPECT_NE(x, y);
}

}  // namespace
}  // namespace corvane
