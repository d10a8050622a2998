/*
 * Tests EncryptedVault, which writes VaultContents to a file laid out as "CVV1", a 12-byte nonce,
 * then AES-GCM ciphertext and tag. The 256-bit key is kept base64-encoded in a secure store behind
 * OsVaultKeyStore. VaultFixture pairs a vault in a temporary folder with an InMemorySecureStore
 * and can decrypt the file directly to inspect the plaintext. The tests cover key creation on the
 * first save only, file permissions and the ".tmp" file, authentication and format failures,
 * missing or bad keys, and version-one contents. They also cover logins kept across accounts-only
 * saves, failing stores, overlapping saves, a pipe at the vault path and the per-user location.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QTemporaryDir>
#include <fstream>

#include "await_task.h"
#include "core/error.h"
#include "deferring_secure_store.h"
#include "security/base64.h"
#include "security/crypto.h"
#include "security/encrypted_vault.h"
#include "security/in_memory_secure_store.h"
#include "security/os_vault_key_store.h"

namespace corvane {
namespace {

using test::awaitTask;

// The store entry under which OsVaultKeyStore keeps the base64 key; key() and the entry checks
// below read it directly.
constexpr const char* kKeyEntry = "corvane_vault_master_key_v1";

AuthAccount account(const std::string& id, std::int64_t period = 30) {
    // Uses SHA-256 and a chosen period, so round trips compare non-default algorithm and period
    // values.
    return {id, "Issuer " + id, id + "@example.com", "JBSWY3DPEHPK3PXP", TotpAlgorithm::sha256,
            6,  period};
}

LoginItem login(const std::string& id) {
    // The non-ASCII password lets a test check that this text appears in the JSON but not in the
    // sealed file.
    return {id, "Title " + id, "user" + id, "pässwörd " + id, "https://" + id + ".example", "note"};
}

Bytes readFile(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(file), {});
}

void writeFile(const std::filesystem::path& path, ByteView bytes) {
    // Truncating lets a shorter write replace the whole file, which the tests use to plant
    // cut-down or altered vaults.
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file.write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
}

// A vault in a temporary folder with its key in an in-memory secure store.
struct VaultFixture {
    QTemporaryDir folder;
    std::shared_ptr<InMemorySecureStore> store = std::make_shared<InMemorySecureStore>();
    EncryptedVault vault{EncryptedVault::locationIn(folder.path().toStdString()),
                         std::make_shared<OsVaultKeyStore>(store)};

    // at() throws if no key has been saved yet, so this is only called after a save.
    SecretBytes key() const { return SecretBytes(fromBase64(store->entries().at(kKeyEntry))); }
    Bytes plaintextOnDisk() const {
        const Bytes sealed = readFile(vault.file());
        // Bytes 4 to 15 are the nonce; everything from byte 16 on is ciphertext followed by the
        // tag.
        return Crypto::aesGcmOpen(key(), ByteView(sealed).subspan(4, 12),
                                  ByteView(sealed).subspan(16));
    }
};

TEST(EncryptedVault, NoFileLoadsEmptyAndCreatesNoKey) {
    VaultFixture f;
    const VaultContents contents = awaitTask(f.vault.loadContents());
    EXPECT_TRUE(contents.accounts.empty());
    EXPECT_TRUE(contents.logins.empty());
    // load() is the accounts-only view and is also empty.
    EXPECT_TRUE(awaitTask(f.vault.load()).empty());
    // Loading a missing file neither writes a key nor creates the file.
    EXPECT_TRUE(f.store->entries().empty());
    EXPECT_FALSE(std::filesystem::exists(f.vault.file()));
}

TEST(EncryptedVault, SaveCreatesKeyAndPrivateFileAndLoadsBackInOrder) {
    VaultFixture f;
    VaultContents contents;
    contents.accounts = {account("b"), account("a"), account("c", 60)};
    contents.logins = {login("z"), login("y")};
    awaitTask(f.vault.saveContents(contents));

    // 32 decoded bytes is the 256-bit key.
    EXPECT_EQ(fromBase64(f.store->entries().at(kKeyEntry)).size(), 32u);
    struct stat info {};
    ASSERT_EQ(::stat(f.vault.file().c_str(), &info), 0);
    // Only the owner may read or write the file.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    EXPECT_FALSE(std::filesystem::exists(f.vault.file().string() + ".tmp"));

    const Bytes sealed = readFile(f.vault.file());
    const std::string json = contents.toJsonText();
    // The overhead is 32 bytes: 4 of magic, 12 of nonce and 16 of tag. A 500-byte JSON would give
    // 532 bytes.
    EXPECT_EQ(sealed.size(), 4 + 12 + json.size() + 16);
    EXPECT_EQ(textOf(ByteView(sealed).first(4)), "CVV1");
    EXPECT_EQ(textOf(f.plaintextOnDisk()), json);
    EXPECT_NE(json.find("pässwörd"), std::string::npos);
    EXPECT_EQ(textOf(sealed).find("pässwörd"), std::string::npos);

    const VaultContents loaded = awaitTask(f.vault.loadContents());
    EXPECT_EQ(loaded.accounts, contents.accounts);
    EXPECT_EQ(loaded.logins, contents.logins);

    // The same contents saved again: same key, fresh nonce, different bytes.
    awaitTask(f.vault.saveContents(contents));
    // A single write in total means the second save reused the stored key instead of making a new
    // one.
    EXPECT_EQ(f.store->writeCount(), 1);
    const Bytes again = readFile(f.vault.file());
    EXPECT_NE(Bytes(sealed.begin() + 4, sealed.begin() + 16),
              Bytes(again.begin() + 4, again.begin() + 16));
    EXPECT_NE(sealed, again);
}

TEST(EncryptedVault, EveryChangedByteFailsAndABadMagicIsNamed) {
    VaultFixture f;
    awaitTask(f.vault.saveContents({{account("a")}, {}}));
    const Bytes sealed = readFile(f.vault.file());
    // Starts after the magic, which the invalid list below covers. Byte i flips bit i % 8, so byte
    // 9 is XORed with 0x02.
    for (std::size_t i = 4; i < sealed.size(); ++i) {
        Bytes changed = sealed;
        changed[i] ^= static_cast<std::uint8_t>(1u << (i % 8));
        writeFile(f.vault.file(), changed);
        EXPECT_THROW(awaitTask(f.vault.loadContents()), AuthenticationError) << "byte " << i;
    }
    const std::vector<Bytes> invalid = {
        [&] {
            Bytes b = sealed;
            b[0] = 'X';
            return b;
        }(),
        [&] {
            Bytes b = sealed;
            b[3] = '2';
            return b;
        }(),
        Bytes(sealed.begin(), sealed.begin() + 32),  // magic, nonce and a tag: no room for anything
        Bytes{},
    };
    for (const Bytes& bytes : invalid) {
        writeFile(f.vault.file(), bytes);
        try {
            awaitTask(f.vault.loadContents());
            ADD_FAILURE() << "opened " << toHex(bytes);
        } catch (const FormatError& error) {
            // A changed magic and a too-short file get the same message.
            EXPECT_EQ(error.message(), "Invalid encrypted vault");
        }
    }
    // 33 bytes gets past the length check and fails authentication instead.
    writeFile(f.vault.file(), Bytes(sealed.begin(), sealed.begin() + 33));
    EXPECT_THROW(awaitTask(f.vault.loadContents()), AuthenticationError);
}

TEST(EncryptedVault, MissingKeyFailsLoadAndAccountSaveWithoutTouchingTheFile) {
    VaultFixture f;
    awaitTask(f.vault.saveContents({{account("a")}, {login("l")}}));
    const Bytes before = readFile(f.vault.file());
    // The file stays while its key is removed, the case where making a fresh key would orphan the
    // existing file.
    awaitTask(f.store->remove(kKeyEntry));
    for (int attempt = 0; attempt < 2; ++attempt) {
        try {
            if (attempt == 0) {
                awaitTask(f.vault.loadContents());
            } else {
                awaitTask(f.vault.save({account("new")}));
            }
            ADD_FAILURE();
        } catch (const StateError& error) {
            EXPECT_EQ(error.message(),
                      "Encrypted vault exists but its OS-protected key is unavailable");
        }
    }
    // Neither load nor the accounts-only save changed the file or wrote a replacement key.
    EXPECT_EQ(readFile(f.vault.file()), before);
    EXPECT_TRUE(f.store->entries().empty());
}

TEST(EncryptedVault, BadKeyEntries) {
    VaultFixture f;
    awaitTask(f.vault.saveContents({{account("a")}, {}}));
    // Valid base64 for a 16-byte key is refused by its length as a StateError.
    awaitTask(f.store->write(kKeyEntry, toBase64(Bytes(16, 7))));
    try {
        awaitTask(f.vault.loadContents());
        ADD_FAILURE();
    } catch (const StateError& error) {
        EXPECT_EQ(error.message(), "Invalid OS vault key");
    }
    awaitTask(f.store->write(kKeyEntry, "not*base64"));
    // Text that is not base64 fails decoding with a FormatError instead.
    EXPECT_THROW(awaitTask(f.vault.loadContents()), FormatError);
    // Someone else's valid key: the file does not open.
    awaitTask(f.store->write(kKeyEntry, toBase64(Bytes(32, 7))));
    EXPECT_THROW(awaitTask(f.vault.loadContents()), AuthenticationError);

    OsVaultKeyStore keys(f.store);
    // writeKey accepts only 32 bytes, and sizes on both sides of it (31 and 33) are refused.
    for (std::size_t size : {0u, 16u, 31u, 33u}) {
        try {
            awaitTask(keys.writeKey(SecretBytes(size)));
            ADD_FAILURE() << size;
        } catch (const ArgumentError& error) {
            EXPECT_EQ(error.message(), "Vault key must be 256 bits");
        }
    }
}

TEST(EncryptedVault, PlaintextThatIsNotAVaultObject) {
    VaultFixture f;
    // Saving an empty vault creates the key that the hand-made files below are sealed with.
    awaitTask(f.vault.saveContents({}));  // creates the key
    const struct {
        const char* json;
        const char* message;
    } cases[] = {
        {"[1,2]", "Invalid vault contents"},
        {"\"v\"", "Invalid vault contents"},
        {R"({"v":3,"accounts":[]})", "Unsupported vault version"},
        {R"({"v":2})", "Invalid vault contents"},
        {"{not json", nullptr},
    };
    for (const auto& c : cases) {
        const Bytes nonce = secureRandomBytes(12);
        Bytes file = bytesOf("CVV1");
        file.insert(file.end(), nonce.begin(), nonce.end());
        // Sealing with the real key means authentication passes and only the contents check can
        // fail. Any error type other than FormatError escapes and fails the test.
        const Bytes sealed = Crypto::aesGcmSeal(f.key(), nonce, bytesOf(c.json));
        file.insert(file.end(), sealed.begin(), sealed.end());
        writeFile(f.vault.file(), file);
        try {
            awaitTask(f.vault.loadContents());
            ADD_FAILURE() << c.json;
        } catch (const FormatError& error) {
            if (c.message) {
                EXPECT_EQ(error.message(), c.message) << c.json;
            }
        }
    }
}

TEST(EncryptedVault, VersionOneContentsLoadAndAreRewrittenAsVersionTwo) {
    VaultFixture f;
    awaitTask(f.vault.saveContents({}));
    // Version-one text with a lowercase algorithm name and no logins member.
    const std::string v1 =
        R"({"v":1,"accounts":[{"id":"x","issuer":"Old","label":"me","secret":"MZXW6","algorithm":"sha1","digits":6,"period":30}]})";
    {
        const Bytes nonce = secureRandomBytes(12);
        Bytes file = bytesOf("CVV1");
        file.insert(file.end(), nonce.begin(), nonce.end());
        const Bytes sealed = Crypto::aesGcmSeal(f.key(), nonce, bytesOf(v1));
        file.insert(file.end(), sealed.begin(), sealed.end());
        writeFile(f.vault.file(), file);
    }
    const std::vector<AuthAccount> accounts = awaitTask(f.vault.load());
    ASSERT_EQ(accounts.size(), 1u);
    EXPECT_EQ(accounts[0].issuer, "Old");
    awaitTask(f.vault.save(accounts));
    // Saving rewrites it as version 2, with the algorithm in upper case and an empty logins array
    // added.
    EXPECT_EQ(
        textOf(f.plaintextOnDisk()),
        R"({"v":2,"accounts":[{"id":"x","issuer":"Old","label":"me","secret":"MZXW6","algorithm":"SHA1","digits":6,"period":30}],"logins":[]})");
}

TEST(EncryptedVault, AccountSaveKeepsTheStoredLogins) {
    VaultFixture f;
    awaitTask(f.vault.saveContents({{account("a")}, {login("1"), login("2")}}));
    // save() replaces only the accounts; the logins are carried over from the stored file.
    awaitTask(f.vault.save({account("b"), account("c")}));
    const VaultContents loaded = awaitTask(f.vault.loadContents());
    EXPECT_EQ(loaded.accounts, (std::vector<AuthAccount>{account("b"), account("c")}));
    EXPECT_EQ(loaded.logins, (std::vector<LoginItem>{login("1"), login("2")}));
}

TEST(EncryptedVault, FailingStoreLeavesTheFileAlone) {
    VaultFixture f;
    f.store->setFailing(true);
    // With no key yet and the store failing, the save throws before any file is written.
    EXPECT_THROW(awaitTask(f.vault.saveContents({{account("a")}, {}})), StateError);
    EXPECT_FALSE(std::filesystem::exists(f.vault.file()));
    f.store->setFailing(false);
    awaitTask(f.vault.saveContents({{account("a")}, {}}));
    const Bytes before = readFile(f.vault.file());
    f.store->setFailing(true);
    EXPECT_THROW(awaitTask(f.vault.saveContents({{account("b")}, {}})), StateError);
    EXPECT_THROW(awaitTask(f.vault.loadContents()), StateError);
    // With a key stored earlier, both save and load throw while the store fails, and the file on
    // disk is unchanged.
    EXPECT_EQ(readFile(f.vault.file()), before);
}

TEST(EncryptedVault, ALeftoverTemporaryFileIsReplacedAndNarrowed) {
    VaultFixture f;
    std::filesystem::create_directories(f.vault.file().parent_path());
    const std::string temporary = f.vault.file().string() + ".tmp";
    // A leftover temporary file with wider 0644 permissions must not survive or leak its mode into
    // the vault.
    writeFile(temporary, bytesOf("half a vault from a crash, and a long tail of garbage"));
    ::chmod(temporary.c_str(), 0644);
    awaitTask(f.vault.saveContents({{account("a")}, {}}));
    // After the save neither the leftover nor its contents remain, and the vault at its path is
    // 0600.
    EXPECT_FALSE(std::filesystem::exists(temporary));
    EXPECT_EQ(awaitTask(f.vault.load()), std::vector<AuthAccount>{account("a")});
    struct stat info {};
    ASSERT_EQ(::stat(f.vault.file().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
}

// Overlapping saves (two tasks started before either finished) share the one temporary file;
// both must succeed and the vault must hold one of the two versions whole.
QCoro::Task<> saveBoth(const EncryptedVault& vault, const VaultContents& first,
                       const VaultContents& second) {
    auto a = vault.saveContents(first);
    auto b = vault.saveContents(second);
    co_await std::move(a);
    co_await std::move(b);
}

TEST(EncryptedVault, OverlappingSavesDoNotCorruptTheFile) {
    VaultFixture f;
    VaultContents first;
    VaultContents second;
    // 3000 entries each make the two files large, giving the writes more chance to interleave.
    for (int i = 0; i < 3000; ++i) {
        first.accounts.push_back(account("first-" + std::to_string(i)));
        second.logins.push_back(login("second-" + std::to_string(i)));
    }
    awaitTask(f.vault.saveContents({}));  // the key exists before the overlapping saves
    for (int round = 0; round < 10; ++round) {
        ASSERT_NO_THROW(awaitTask(saveBoth(f.vault, first, second))) << "round " << round;
        const VaultContents loaded = awaitTask(f.vault.loadContents());
        // Exactly one of the two versions, whole: first's accounts with no logins, or second's
        // logins with no accounts.
        const bool isFirst = loaded.accounts == first.accounts && loaded.logins.empty();
        const bool isSecond = loaded.accounts.empty() && loaded.logins == second.logins;
        EXPECT_TRUE(isFirst || isSecond) << "round " << round;
    }
}

TEST(EncryptedVault, OverlappingFirstSavesShareOneKey) {
    // The store answers from the event loop, as a real one does, so both saves find no key.
    // The larger file is sealed first and lands last: it must open with the key that stayed.
    VaultContents large;
    for (int i = 0; i < 3000; ++i) {
        large.accounts.push_back(account("large-" + std::to_string(i)));
    }
    const VaultContents small{{account("small")}, {}};
    for (int round = 0; round < 5; ++round) {
        QTemporaryDir folder;
        auto store = std::make_shared<InMemorySecureStore>();
        // DeferringSecureStore answers from the event loop, so both saves look for the key before
        // either has stored one.
        const auto underWay = std::make_shared<int>(0);
        const EncryptedVault vault(
            EncryptedVault::locationIn(folder.path().toStdString()),
            std::make_shared<OsVaultKeyStore>(
                std::make_shared<test::DeferringSecureStore>(store, underWay)));
        ASSERT_NO_THROW(awaitTask(saveBoth(vault, large, small))) << "round " << round;
        VaultContents loaded;
        ASSERT_NO_THROW(loaded = awaitTask(vault.loadContents())) << "round " << round;
        // Loading must succeed and give one of the two versions, so the file on disk was sealed
        // with the key that remained in the store.
        EXPECT_TRUE(loaded.accounts == large.accounts || loaded.accounts == small.accounts);
    }
}

TEST(EncryptedVault, APipeAtTheVaultPathIsRefusedWithoutWaitingForAWriter) {
    VaultFixture f;
    // The save creates the key, so the failure below comes from the file type rather than a
    // missing key.
    awaitTask(f.vault.saveContents({}));
    std::filesystem::remove(f.vault.file());
    // A named pipe with owner-only mode now sits where the vault file was.
    ASSERT_EQ(::mkfifo(f.vault.file().c_str(), 0600), 0);
    try {
        awaitTask(f.vault.loadContents());
        ADD_FAILURE() << "a pipe loaded as a vault";
    } catch (const StateError& error) {
        EXPECT_EQ(error.message(), "Cannot read the vault file: it is a pipe, not a regular file");
    }
}

TEST(EncryptedVault, TheMadeKeyIsDroppedOnceStored) {
    // Were the first key still held, a save after the entry vanished would bring it back; once
    // stored it is the store's alone, so that save has to make a key of its own.
    VaultFixture f;
    awaitTask(f.vault.saveContents({}));
    // The key entry is copied out before being removed, so the next save's key can be compared
    // with it.
    const std::string first = f.store->entries().at(kKeyEntry);
    awaitTask(f.store->remove(kKeyEntry));
    awaitTask(f.vault.saveContents({{account("a")}, {}}));
    const std::string second = f.store->entries().at(kKeyEntry);
    // The second save made and stored a new key, and the vault then opens with it.
    EXPECT_NE(second, first);
    EXPECT_EQ(awaitTask(f.vault.loadContents()).accounts.size(), 1u);
}

TEST(EncryptedVault, PlatformVaultLivesInThePerUserDataFolder) {
    QTemporaryDir home;
    // XDG_DATA_HOME is set only around platform(), which reads it, and is restored before the
    // expectations so a failed check leaves the environment as it was.
    const QByteArray previous = qgetenv("XDG_DATA_HOME");
    qputenv("XDG_DATA_HOME", home.path().toUtf8());
    const EncryptedVault vault = awaitTask(EncryptedVault::platform());
    qputenv("XDG_DATA_HOME", previous);
    EXPECT_EQ(vault.file(),
              std::filesystem::path(home.path().toStdString()) / "norrin.corvane" / "vault.cvv");
    // platform() creates the data folder but writes no vault file.
    EXPECT_TRUE(std::filesystem::is_directory(vault.file().parent_path()));
    EXPECT_FALSE(std::filesystem::exists(vault.file()));
}

}  // namespace
}  // namespace corvane
