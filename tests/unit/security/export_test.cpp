/*
 * Exercises the passphrase-sealed export format, in which sealing writes the magic "CVX2", a
 * 16-byte salt, a 12-byte nonce, then AES-GCM ciphertext and tag, and opening must reverse it. The
 * tests check that each seal draws a fresh salt and nonce and that any changed byte or wrong
 * passphrase fails authentication. They also check that the passphrase length rule guards both
 * directions and that hand-made "CVX1" files still open and are resealed as "CVX2". Finally,
 * too-short files, unknown magics and plaintext that is not a vault object must each give their
 * own error. Tasks are driven to completion with awaitTask, and the Blocking variants are used
 * where a throw is checked directly.
 */
#include <gtest/gtest.h>

#include "await_task.h"
#include "core/error.h"
#include "security/crypto.h"
#include "security/encrypted_export.h"

namespace corvane {
namespace {

using test::awaitTask;

// Twenty-one characters, well above the twelve-character minimum that checkPassphrase enforces
// below.
const std::string kPassphrase = "correct horse battery";

// Two accounts that differ in algorithm, digit count and period, one with a non-ASCII issuer, plus
// one login, so a round trip compares more than default field values.
VaultContents sampleVault() {
    VaultContents contents;
    contents.accounts = {
        {"a1", "Example", "alice@example.com", "JBSWY3DPEHPK3PXP", TotpAlgorithm::sha1, 6, 30},
        {"a2", "Ünïcode", "bob", "MZXW6YTBOI", TotpAlgorithm::sha512, 8, 60}};
    contents.logins = {{"l1", "Mail", "alice", "hunter2", "https://mail.example", ""}};
    return contents;
}

// An export file made by hand: magic, salt, nonce, then AES-GCM of `json` under a key from the
// derivation that `kdfMagic` names.
Bytes craftExport(const std::string& magic, const std::string& kdfMagic, const std::string& json,
                  const std::string& passphrase) {
    // 16 bytes of salt and 12 of nonce put the ciphertext at offset 32 (4 magic + 16 + 12), the
    // layout the first test probes.
    const Bytes salt = secureRandomBytes(16);
    const Bytes nonce = secureRandomBytes(12);
    const SecretBytes password = SecretBytes::fromText(passphrase);
    // Only "CVX2" selects Argon2id with parameters {19456, 2}; any other value selects
    // PBKDF2-SHA256 with 250000 iterations. Both produce a 32-byte key.
    const SecretBytes key = kdfMagic == "CVX2" ? Crypto::argon2id(password, salt, {19456, 2}, 32)
                                               : Crypto::pbkdf2Sha256(password, salt, 250000, 32);
    Bytes file = bytesOf(magic);
    file.insert(file.end(), salt.begin(), salt.end());
    file.insert(file.end(), nonce.begin(), nonce.end());
    // The sealed output is the JSON length plus a 16-byte tag, appended directly after the nonce.
    const Bytes sealed = Crypto::aesGcmSeal(key, nonce, bytesOf(json));
    file.insert(file.end(), sealed.begin(), sealed.end());
    return file;
}

// Runs the action and returns the message of an Error it throws. If nothing is thrown it returns a
// fixed sentinel, and an exception of any other type escapes and fails the test.
template <typename Error>
std::string messageOf(const std::function<void()>& action) {
    try {
        action();
    } catch (const Error& error) {
        return error.message();
    }
    return "(no error of the expected kind)";
}

TEST(EncryptedExport, SealsToALayoutThatOpensAgainWithFreshSaltAndNonce) {
    const VaultContents vault = sampleVault();
    const Bytes first = awaitTask(EncryptedExport::sealContents(vault, kPassphrase));
    // The second file goes through the other entry point, which takes accounts and logins
    // separately; both must produce the same format.
    const Bytes second =
        awaitTask(EncryptedExport::seal(vault.accounts, kPassphrase, vault.logins));
    // 48 bytes of overhead are 4 of magic, 16 of salt, 12 of nonce and 16 of tag, with the
    // ciphertext as long as the JSON. A 200-byte JSON therefore gives a 248-byte file.
    EXPECT_EQ(first.size(), 48 + vault.toJsonText().size());
    EXPECT_EQ(textOf(ByteView(first).first(4)), "CVX2");
    // Bytes 4 to 19 are the salt, and two seals of the same vault must not share it.
    EXPECT_NE(Bytes(first.begin() + 4, first.begin() + 20),
              Bytes(second.begin() + 4, second.begin() + 20));
    // Bytes 20 to 31 are the nonce, also fresh on every seal.
    EXPECT_NE(Bytes(first.begin() + 20, first.begin() + 32),
              Bytes(second.begin() + 20, second.begin() + 32));
    for (const Bytes& file : {first, second}) {
        const VaultContents opened = awaitTask(EncryptedExport::openContents(file, kPassphrase));
        EXPECT_EQ(opened.accounts, vault.accounts);
        EXPECT_EQ(opened.logins, vault.logins);
    }
    // The key comes from the whole file: salt, nonce, ciphertext and tag are all bound.
    for (std::size_t offset : {4u, 19u, 20u, 31u, 32u, static_cast<unsigned>(first.size() - 1)}) {
        Bytes changed = first;
        changed[offset] ^= 0x20;
        EXPECT_THROW(EncryptedExport::openContentsBlocking(changed, kPassphrase),
                     AuthenticationError)
            << offset;
    }
    // A passphrase differing only by one appended character already derives a different key.
    EXPECT_THROW(EncryptedExport::openContentsBlocking(first, kPassphrase + "!"),
                 AuthenticationError);
}

TEST(EncryptedExport, PassphraseRuleCountsTrimmedUtf16Units) {
    // The rule trims surrounding whitespace, including tabs and newlines, then counts UTF-16
    // units. "é" counts one unit and the emoji two, so six emoji make 12 and pass while five make
    // 10 and fail.
    const struct {
        std::string passphrase;
        bool accepted;
    } cases[] = {
        {"elevenchars", false},  {"   elevenchars \t\n", false},
        {"twelve chars", true},  {"twelvechars ", false},  // eleven once trimmed
        {"twelve chars ", true}, {"ééééééééééé", false},   // eleven characters, 22 bytes of UTF-8
        {"éééééééééééé", true},  {"😀😀😀😀😀😀", true},         // six characters, twelve UTF-16 units
        {"😀😀😀😀😀", false},        {"", false},
    };
    for (const auto& c : cases) {
        // An accepted passphrase leaves messageOf's sentinel, and a rejected one yields the rule's
        // message.
        const std::string message =
            messageOf<ArgumentError>([&] { EncryptedExport::checkPassphrase(c.passphrase); });
        EXPECT_EQ(message, c.accepted ? "(no error of the expected kind)"
                                      : "Recovery passphrase must contain at least 12 characters")
            << c.passphrase;
    }
    // Both directions check it, opening before it looks at the bytes.
    EXPECT_THROW(awaitTask(EncryptedExport::sealContents({}, " short ")), ArgumentError);
    // Bytes{1, 2, 3} would otherwise be a FormatError, so getting ArgumentError shows which check
    // runs first.
    EXPECT_THROW(awaitTask(EncryptedExport::openContents(Bytes{1, 2, 3}, "short")), ArgumentError);
}

// Trimming applies only to the length count. The key is derived from the untrimmed text, so
// "twelve chars " and "twelve chars" open different files.
TEST(EncryptedExport, TrailingSpaceIsPartOfTheKey) {
    const std::string withSpace = "twelve chars ";
    const Bytes file = EncryptedExport::sealContentsBlocking(sampleVault(), withSpace);
    EXPECT_EQ(EncryptedExport::openContentsBlocking(file, withSpace).accounts,
              sampleVault().accounts);
    EXPECT_THROW(EncryptedExport::openContentsBlocking(file, "twelve chars"), AuthenticationError);
}

TEST(EncryptedExport, LegacyFilesOpenAndRelabelledFilesFail) {
    const VaultContents vault = sampleVault();
    // The legacy file is built by craftExport with a PBKDF2 key, matching what the opener must
    // accept for "CVX1".
    const Bytes legacy = craftExport("CVX1", "CVX1", vault.toJsonText(), kPassphrase);
    const VaultContents opened = awaitTask(EncryptedExport::openContents(legacy, kPassphrase));
    EXPECT_EQ(opened.accounts, vault.accounts);
    EXPECT_EQ(opened.logins, vault.logins);
    const Bytes resealed = awaitTask(EncryptedExport::sealContents(opened, kPassphrase));
    // Resealing after opening a legacy file always writes the current magic.
    EXPECT_EQ(textOf(ByteView(resealed).first(4)), "CVX2");

    Bytes relabelled = resealed;
    // Both magics are known, so the relabelled file is tried rather than rejected as a format
    // error. Because the magic decides how the key is derived, the wrong key is used and
    // authentication fails.
    relabelled[3] = '1';
    EXPECT_THROW(EncryptedExport::openContentsBlocking(relabelled, kPassphrase),
                 AuthenticationError);
    Bytes promoted = legacy;
    promoted[3] = '2';
    EXPECT_THROW(EncryptedExport::openContentsBlocking(promoted, kPassphrase), AuthenticationError);
}

TEST(EncryptedExport, ShortFilesAndUnknownMagicsAreNotExports) {
    // Even an empty vault serialises to non-empty JSON, so this file is longer than 48 bytes and
    // can be cut down to exact lengths.
    const Bytes file = EncryptedExport::sealContentsBlocking(VaultContents{}, kPassphrase);
    const std::vector<Bytes> invalid = {
        Bytes(file.begin(), file.begin() + 48),  // exactly 48 bytes: "CVX2", salt, nonce, tag
        Bytes{},
        bytesOf("CVX2"),
        [&] {
            Bytes b = file;
            // A lowercase first letter shows the magic is compared case-sensitively.
            b[0] = 'c';
            return b;
        }(),
        [&] {
            Bytes b = file;
            b[3] = '3';
            return b;
        }(),
        [&] {
            Bytes b = file;
            // The magic is changed in its third byte only.
            b[2] = 'V';
            return b;
        }(),
    };
    // Every case must give the same FormatError message, and toHex on failure identifies which
    // case it was.
    for (const Bytes& bytes : invalid) {
        EXPECT_EQ(messageOf<FormatError>(
                      [&] { EncryptedExport::openContentsBlocking(bytes, kPassphrase); }),
                  "Invalid Corvane export")
            << toHex(bytes);
    }
    // 49 bytes is long enough to be tried, and fails authentication.
    EXPECT_THROW(
        EncryptedExport::openContentsBlocking(Bytes(file.begin(), file.begin() + 49), kPassphrase),
        AuthenticationError);
}

TEST(EncryptedExport, PlaintextMustBeAVaultObject) {
    // The first seven cases are rejected by the contents check. The last has a valid shape but an
    // incomplete account, so it gets past that check and fails in decoding.
    const struct {
        const char* json;
        const char* message;  // nullptr: a TypeError from the vault decoding
    } cases[] = {
        {R"({"v":3,"accounts":[]})", "Invalid Corvane export contents"},
        {R"({"v":"2","accounts":[]})", "Invalid Corvane export contents"},
        {R"({"accounts":[]})", "Invalid Corvane export contents"},
        {R"({"v":2,"accounts":{}})", "Invalid Corvane export contents"},
        {R"({"v":2})", "Invalid Corvane export contents"},
        {R"([{"v":2,"accounts":[]}])", "Invalid Corvane export contents"},
        {"7", "Invalid Corvane export contents"},
        {R"({"v":2,"accounts":[{"id":"x"}]})", nullptr},
    };
    for (const auto& c : cases) {
        // Each JSON is sealed with the real key derivation so decryption succeeds and only the
        // contents check can fail.
        const Bytes file = craftExport("CVX2", "CVX2", c.json, kPassphrase);
        if (c.message) {
            EXPECT_EQ(messageOf<FormatError>(
                          [&] { EncryptedExport::openContentsBlocking(file, kPassphrase); }),
                      c.message)
                << c.json;
        } else {
            EXPECT_THROW(EncryptedExport::openContentsBlocking(file, kPassphrase), TypeError)
                << c.json;
        }
    }
    // Version 1 is still accepted, even without a "logins" member.
    const VaultContents v1 = EncryptedExport::openContentsBlocking(
        craftExport("CVX2", "CVX2", R"({"v":1,"accounts":[]})", kPassphrase), kPassphrase);
    EXPECT_TRUE(v1.accounts.empty());
    // Text that is not JSON is a FormatError; its message is not checked here.
    EXPECT_THROW(EncryptedExport::openContentsBlocking(
                     craftExport("CVX2", "CVX2", "{oops", kPassphrase), kPassphrase),
                 FormatError);
}

}  // namespace
}  // namespace corvane
