/*
 * Tests DeviceLinkSnapshot: merging an incoming snapshot into local VaultContents, and its JSON
 * encode and decode. account and login build entries with a fixed secret, or with a password
 * derived from the id. describe and ids flatten merge results, so a wrong order or a wrong winner
 * shows in one comparison. The merge cases show that local order is kept, and that an entry with
 * the same id is replaced in place. An entry with the same identity is dropped and the newcomer
 * appended. Identities are compared after trimming Unicode white space and full Unicode
 * lower-casing, while the stored text stays as given. Decoding drops broken optional parts but
 * refuses a bad header, a missing list or a malformed entry.
 */
#include <gtest/gtest.h>

#include "core/error.h"
#include "device_link/device_link_snapshot.h"

namespace corvane {
namespace {

AuthAccount account(const std::string& id, const std::string& issuer, const std::string& label) {
    AuthAccount a;
    a.id = id;
    a.issuer = issuer;
    a.label = label;
    a.secret = "JBFHX9CSUMMI2IFV";
    return a;
}

LoginItem login(const std::string& id, const std::string& title, const std::string& username,
                const std::string& url) {
    LoginItem l;
    l.id = id;
    l.title = title;
    l.username = username;
    l.url = url;
    // Every login gets its own password, which tells which side of a merge won.
    l.password = "pw-" + id;
    return l;
}

// "id:issuer/label" for each account, to compare results at a glance.
std::vector<std::string> describe(const std::vector<AuthAccount>& accounts) {
    std::vector<std::string> out;
    for (const AuthAccount& a : accounts) {
        // The slash keeps issuer and label apart, so "ab" with "c" and "a" with "bc" print
        // differently.
        out.push_back(a.id + ":" + a.issuer + "/" + a.label);
    }
    return out;
}

std::vector<std::string> ids(const std::vector<LoginItem>& logins) {
    std::vector<std::string> out;
    for (const LoginItem& l : logins) {
        out.push_back(l.id);
    }
    return out;
}

TEST(DeviceLinkSnapshotMerge, AccountCases) {
    using List = std::vector<AuthAccount>;
    // In the first case the id match wins, so Gamma/cy takes slot one. In the second, 9 matches 1
    // only once spaces, tab and case are set aside, so 1 goes and 9 is appended after 2 with its
    // padding intact.
    const struct {
        const char* name;
        List local;
        List incoming;
        std::vector<std::string> merged;
    } cases[] = {
        {"same id replaces in place even with a new identity",
         {account("1", "Acme", "ann"), account("2", "Beta", "bob")},
         {account("1", "Gamma", "cy")},
         {"1:Gamma/cy", "2:Beta/bob"}},
        {"same identity up to case and spaces displaces and goes last",
         {account("1", "Acme", "ann"), account("2", "Beta", "bob")},
         {account("9", "  ACME ", "Ann\t")},
         {"2:Beta/bob", "9:  ACME /Ann\t"}},
        {"full Unicode lower-casing and Unicode white space",
         {account("1", "ÉCOLE ÀÎ", "ÖLÇÜ"), account("2", "Straße", "x"),
          account("3", "İstanbul", "y")},
         {account("8", "\u00a0école àî", "ölçü\u3000"), account("9", "STRASSE", "X"),
          account("7", "i\u0307stanbul", "Y")},
         // "İ" lower-cases to "i" and a combining dot; "ß" stays apart from "ss".
         {"2:Straße/x", "8:\u00a0école àî/ölçü\u3000", "9:STRASSE/X", "7:i\u0307stanbul/Y"}},
        {"unmatched local entries stay in place",
         {account("1", "A", "a"), account("2", "B", "b"), account("3", "C", "c")},
         {account("2", "B", "b2"), account("4", "D", "d")},
         {"1:A/a", "2:B/b2", "3:C/c", "4:D/d"}},
        {"two incoming with one identity keep only the later",
         {},
         {account("1", "Acme", "ann"), account("2", "acme", "ANN")},
         {"2:acme/ANN"}},
        {"a later local duplicate id keeps the first position",
         {account("1", "A", "a"), account("2", "B", "b"), account("1", "A", "a2")},
         {},
         {"1:A/a2", "2:B/b"}},
        {"issuer and label are not run together",
         {account("1", "ab", "c")},
         {account("2", "a", "bc")},
         {"1:ab/c", "2:a/bc"}},
        // B takes A's place by id; C then claims A's identity, which still points to that id, so
        // B goes and C comes last.
        {"A, then B with A's id, then C with A's identity",
         {account("A", "Acme", "ann"), account("Z", "Zed", "z")},
         {account("A", "Beta", "bob"), account("C", "Acme", "ann")},
         {"Z:Zed/z", "C:Acme/ann"}},
    };
    for (const auto& c : cases) {
        // Only the account lists are filled, so the logins play no part in these merges.
        DeviceLinkSnapshot snapshot;
        snapshot.accounts = c.incoming;
        VaultContents local;
        local.accounts = c.local;
        EXPECT_EQ(describe(snapshot.mergedVault(local).accounts), c.merged) << c.name;
    }
}

TEST(DeviceLinkSnapshotMerge, LoginsMatchOnTitleUsernameAndUrl) {
    VaultContents local;
    local.logins = {login("1", "Mail", "ann", "https://mail.example"),
                    login("2", "Bank", "ann", "https://bank.example"),
                    login("3", "Shop", "bob", "https://shop.example")};
    DeviceLinkSnapshot snapshot;
    snapshot.logins = {
        login("7", "Mail", "ann", "https://mail.example/other"),  // other URL: a new entry
        login("8", " bank ", "ANN", "HTTPS://BANK.EXAMPLE"),      // case and spaces only: same
        login("3", "Shop", "bob", "https://shop.example"),        // same id
    };
    // 7 is new and appended. 8 matches 2 on the normalized title, username and URL, so 2 is
    // dropped and 8 follows 7. 3 replaces itself in place. The result is 1, 3, 7, 8.
    const VaultContents merged = snapshot.mergedVault(local);
    EXPECT_EQ(ids(merged.logins), (std::vector<std::string>{"1", "3", "7", "8"}));
    // The displacing entry keeps all its own fields, so the password is the incoming one.
    EXPECT_EQ(merged.logins[3].password, "pw-8");
    // Accounts and logins merge separately; the local accounts are kept.
    local.accounts = {account("1", "Mail", "ann")};
    // The snapshot holds no accounts, and a login whose text equals the account's issuer and label
    // does not match it.
    EXPECT_EQ(describe(snapshot.mergedVault(local).accounts),
              (std::vector<std::string>{"1:Mail/ann"}));
}

DeviceLinkSnapshot sampleSnapshot() {
    DeviceLinkSnapshot snapshot;
    snapshot.accounts = {account("a1", "Acme", "ann")};
    snapshot.logins = {login("l1", "Mail", "ann", "https://mail.example")};
    ScanLoginCredential key;
    key.relyingPartyId = 2;
    key.accountLabel = "ann";
    key.seed = SecretBytes(32);
    snapshot.scanLoginKeys = {key};
    return snapshot;
}

TEST(DeviceLinkSnapshot, EncodesCompactJsonWithBackupOnlyWhenPresent) {
    DeviceLinkSnapshot snapshot = sampleSnapshot();
    // Keys come in a fixed order with no white space. The account's algorithm, digits and period
    // and the login's empty note are written even though the builders never set them.
    const std::string withoutBackup = textOf(snapshot.encode());
    EXPECT_EQ(
        withoutBackup,
        R"({"v":1,"format":"CorvaneDeviceLink1",)"
        R"("accounts":[{"id":"a1","issuer":"Acme","label":"ann","secret":"JBSWY3DPEHPK3PXP","algorithm":"SHA1","digits":6,"period":30}],)"
        R"("logins":[{"id":"l1","title":"Mail","username":"ann","password":"pw-l1","url":"https://mail.example","note":""}],)"
        R"("scanLoginKeys":[{"relyingPartyId":2,"accountLabel":"ann","seed":"AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA="}]})");
    snapshot.backup = BackupCredentials{"vault-id", "token"};
    const std::string withBackup = textOf(snapshot.encode());
    // backup comes last: the expected text is the earlier one with its closing brace swapped for
    // the backup object.
    EXPECT_EQ(withBackup, withoutBackup.substr(0, withoutBackup.size() - 1) +
                              R"(,"backup":{"vaultId":"vault-id","token":"token"}})");

    // Decoding the full text gives back every list and the backup unchanged.
    const DeviceLinkSnapshot decoded = DeviceLinkSnapshot::decode(bytesOf(withBackup));
    EXPECT_EQ(decoded.accounts, snapshot.accounts);
    EXPECT_EQ(decoded.logins, snapshot.logins);
    EXPECT_EQ(decoded.scanLoginKeys, snapshot.scanLoginKeys);
    EXPECT_EQ(decoded.backup, snapshot.backup);
}

TEST(DeviceLinkSnapshot, OptionalPartsAreDroppedSilently) {
    // A scanLoginKeys that is not an array, and a backup that lacks its token, has a non-string
    // token or is not an object, are all read as absent rather than failing. The last case puts
    // backup before scanLoginKeys and still decodes both.
    const struct {
        const char* json;
        std::size_t keys;
        bool backup;
    } cases[] = {
        {R"({"v":1,"format":"CorvaneDeviceLink1","accounts":[],"logins":[]})", 0, false},
        {R"({"v":1,"format":"CorvaneDeviceLink1","accounts":[],"logins":[],"scanLoginKeys":{}})", 0,
         false},
        {R"({"v":1,"format":"CorvaneDeviceLink1","accounts":[],"logins":[],"backup":{"vaultId":"v"}})",
         0, false},
        {R"({"v":1,"format":"CorvaneDeviceLink1","accounts":[],"logins":[],"backup":{"vaultId":"v","token":7}})",
         0, false},
        {R"({"v":1,"format":"CorvaneDeviceLink1","accounts":[],"logins":[],"backup":"v:t"})", 0,
         false},
        {R"({"v":1,"format":"CorvaneDeviceLink1","accounts":[],"logins":[],"backup":{"vaultId":"v","token":"t"},)"
         R"("scanLoginKeys":[{"relyingPartyId":1,"accountLabel":"a","seed":"AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA="}]})",
         1, true},
    };
    for (const auto& c : cases) {
        const DeviceLinkSnapshot snapshot = DeviceLinkSnapshot::decode(bytesOf(c.json));
        EXPECT_EQ(snapshot.scanLoginKeys.size(), c.keys) << c.json;
        EXPECT_EQ(snapshot.backup.has_value(), c.backup) << c.json;
    }
}

TEST(DeviceLinkSnapshot, DecodeFailures) {
    const std::string head = R"({"v":1,"format":"CorvaneDeviceLink1",)";
    // Text that is not JSON, a non-object, and a missing or non-array account or login list are
    // format errors. A missing or non-numeric v, or a missing or different format, gives the
    // Unsupported message. A malformed entry inside a list is a type error. A seed shorter than
    // encode writes is a format error with its own message.
    const struct {
        std::string json;
        ErrorKind kind;
        const char* message;  // empty: any message of that kind
    } cases[] = {
        {"\xff{}", ErrorKind::format, ""},
        {"{\"v\":", ErrorKind::format, ""},
        {"[]", ErrorKind::format, "Invalid Corvane device-link snapshot"},
        {"\"text\"", ErrorKind::format, "Invalid Corvane device-link snapshot"},
        {R"({"v":2,"format":"CorvaneDeviceLink1","accounts":[],"logins":[]})", ErrorKind::format,
         "Unsupported Corvane device-link snapshot"},
        {R"({"v":"1","format":"CorvaneDeviceLink1","accounts":[],"logins":[]})", ErrorKind::format,
         "Unsupported Corvane device-link snapshot"},
        {R"({"format":"CorvaneDeviceLink1"})", ErrorKind::format,
         "Unsupported Corvane device-link snapshot"},
        {R"({"v":1,"format":"CorvaneDeviceLink2","accounts":[],"logins":[]})", ErrorKind::format,
         "Unsupported Corvane device-link snapshot"},
        {R"({"v":1,"accounts":[],"logins":[]})", ErrorKind::format,
         "Unsupported Corvane device-link snapshot"},
        {head + R"("logins":[]})", ErrorKind::format, "Invalid Corvane device-link snapshot"},
        {head + R"("accounts":{},"logins":[]})", ErrorKind::format,
         "Invalid Corvane device-link snapshot"},
        {head + R"("accounts":[]})", ErrorKind::format, "Invalid Corvane device-link snapshot"},
        {head + R"("accounts":[{"id":"x"}],"logins":[]})", ErrorKind::type, ""},
        {head + R"("accounts":[7],"logins":[]})", ErrorKind::type, ""},
        {head + R"("accounts":[],"logins":[{"title":"no id"}]})", ErrorKind::type, ""},
        {head + R"("accounts":[],"logins":[null]})", ErrorKind::type, ""},
        {head + R"("accounts":[],"logins":[],"scanLoginKeys":[1]})", ErrorKind::type, ""},
        {head +
             R"("accounts":[],"logins":[],"scanLoginKeys":[{"relyingPartyId":1,"accountLabel":"a","seed":"AAAA"}]})",
         ErrorKind::format, "Invalid scan-login credential seed"},
    };
    for (const auto& c : cases) {
        try {
            DeviceLinkSnapshot::decode(bytesOf(c.json));
            ADD_FAILURE() << c.json;
        } catch (const CorvaneError& error) {
            // textForm in the note shows the actual kind and message whenever the kind differs.
            EXPECT_EQ(error.kind(), c.kind) << c.json << " → " << error.textForm();
            if (*c.message) {
                EXPECT_EQ(error.message(), c.message) << c.json;
            }
        }
    }
}

}  // namespace
}  // namespace corvane
