// Files made by an independent implementation (tests/support/make_security_fixtures.py, on
// Python's cryptography and argon2 packages) open here, and files made here open there.
#include <gtest/gtest.h>

#include <QProcess>
#include <QTemporaryDir>
#include <cstdlib>
#include <fstream>

#include "await_task.h"
#include "core/error.h"
#include "security/encrypted_export.h"
#include "security/encrypted_vault.h"
#include "security/in_memory_secure_store.h"
#include "security/os_vault_key_store.h"

namespace corvane {
namespace {

using test::awaitTask;

// The non-ASCII letter requires both implementations to derive the key from the same UTF-8 bytes
// of the passphrase.
const std::string kPassphrase = "fixture pässphrase ";  // as in the script, trailing space included

// The CORVANE_TEST_SUPPORT environment variable, when set, overrides the folder compiled in as
// CORVANE_TEST_SUPPORT_DIR.
std::filesystem::path supportFolder() {
    const char* folder = std::getenv("CORVANE_TEST_SUPPORT");
    return folder ? std::filesystem::path(folder) : std::filesystem::path(CORVANE_TEST_SUPPORT_DIR);
}

// A missing fixture records a failure but still returns empty bytes, so the calling test continues
// and fails on its later checks.
Bytes readFixture(const std::string& name) {
    std::ifstream file(supportFolder() / "security" / name, std::ios::binary);
    EXPECT_TRUE(file) << name;
    return Bytes(std::istreambuf_iterator<char>(file), {});
}

TEST(IndependentFixtures, ExportsOfBothGenerationsOpen) {
    // vault.json is the plaintext the script sealed. Comparing toJsonText with it checks that
    // serialisation reproduces the script's JSON byte for byte.
    const std::string expected = textOf(readFixture("vault.json"));
    for (const char* name : {"export_cvx2.cvx", "export_cvx1.cvx"}) {
        const VaultContents contents =
            awaitTask(EncryptedExport::openContents(readFixture(name), kPassphrase));
        EXPECT_EQ(contents.toJsonText(), expected) << name;
        ASSERT_EQ(contents.logins.size(), 1u);
        // A newline inside the note must survive both encryption and the JSON round trip.
        EXPECT_EQ(contents.logins[0].note, "two\nlines");
        // Without the trailing space the key differs.
        EXPECT_THROW(EncryptedExport::openContentsBlocking(readFixture(name), "fixture pässphrase"),
                     AuthenticationError)
            << name;
    }
}

TEST(IndependentFixtures, VaultFileOpensWithItsStoredKey) {
    QTemporaryDir folder;
    const auto store = std::make_shared<InMemorySecureStore>();
    // The fixture key goes in under the entry OsVaultKeyStore reads, so loading uses the script's
    // key instead of finding none.
    awaitTask(store->write(OsVaultKeyStore::kEntryKey, textOf(readFixture("vault_cvv1.key"))));
    const EncryptedVault vault(EncryptedVault::locationIn(folder.path().toStdString()),
                               std::make_shared<OsVaultKeyStore>(store));
    // copy_file fails if the destination folder is missing, so the vault's folder is created
    // first.
    std::filesystem::create_directories(vault.file().parent_path());
    std::filesystem::copy_file(supportFolder() / "security" / "vault_cvv1.cvv", vault.file());
    const VaultContents contents = awaitTask(vault.loadContents());
    EXPECT_EQ(contents.toJsonText(), textOf(readFixture("vault.json")));
    // The second account's non-ASCII issuer checks decoding of UTF-8 text produced by the other
    // implementation.
    EXPECT_EQ(contents.accounts.at(1).issuer, "Ünïcode Bank");
}

TEST(IndependentFixtures, OurExportsOpenInTheIndependentImplementation) {
    // The test is skipped rather than failed where Python is not installed at that path.
    if (!std::filesystem::exists("/usr/bin/python3")) {
        GTEST_SKIP() << "/usr/bin/python3 is not installed";
    }
    QTemporaryDir folder;
    const VaultContents contents = VaultContents::fromJsonText(textOf(readFixture("vault.json")));
    const Bytes sealed = awaitTask(EncryptedExport::sealContents(contents, kPassphrase));
    const std::string path = folder.filePath("ours.cvx").toStdString();
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(sealed.data()),
               static_cast<std::streamsize>(sealed.size()));
    QProcess python;
    // With --open-export the script decrypts the given file and prints the JSON, which must match
    // ours exactly.
    python.start("/usr/bin/python3",
                 {QString::fromStdString((supportFolder() / "make_security_fixtures.py").string()),
                  "--open-export", QString::fromStdString(path)});
    // Waits at most 60000 ms, 60 seconds, for the script to finish.
    ASSERT_TRUE(python.waitForFinished(60000));
    EXPECT_EQ(python.exitCode(), 0) << python.readAllStandardError().toStdString();
    EXPECT_EQ(python.readAllStandardOutput().toStdString(), contents.toJsonText());
}

}  // namespace
}  // namespace corvane
