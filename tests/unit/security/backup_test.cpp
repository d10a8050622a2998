/*
 * Tests backup credentials: generated vault ids and tokens have fixed lengths, use only URL-safe
 * symbols and do not repeat over 50 draws. Recovery kits are written as exact indented JSON and
 * read back. The endpoint field is ignored on reading, and any malformed kit is refused with one
 * message.
 */
#include <gtest/gtest.h>

#include <set>

#include "core/error.h"
#include "security/backup.h"

namespace corvane {
namespace {

// True when every character is from the Base64url alphabet; an empty string also passes.
bool onlyUrlSafe(const std::string& text) {
    return text.find_first_not_of(
               "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_") ==
           std::string::npos;
}

TEST(BackupCredentialGeneration, GivesFreshUrlSafeValuesOfTheRightLength) {
    std::set<std::string> seen;
    for (int i = 0; i < 50; ++i) {
        const BackupCredentials credentials = generateBackupCredentials();
        // 22 and 43 are the unpadded Base64url lengths for 16 and 32 bytes.
        EXPECT_EQ(credentials.vaultId.size(), 22u);
        EXPECT_EQ(credentials.token.size(), 43u);
        EXPECT_TRUE(onlyUrlSafe(credentials.vaultId)) << credentials.vaultId;
        EXPECT_TRUE(onlyUrlSafe(credentials.token)) << credentials.token;
        const std::string token = generateBackupToken();
        EXPECT_EQ(token.size(), 43u);
        EXPECT_TRUE(onlyUrlSafe(token));
        // One set holds all three kinds of value, so a repeat within or across kinds over the
        // iterations fails the test.
        EXPECT_TRUE(seen.insert(credentials.vaultId).second);
        EXPECT_TRUE(seen.insert(credentials.token).second);
        EXPECT_TRUE(seen.insert(token).second);
    }
}

TEST(RecoveryKit, WritesTheExactTextAndReadsItBack) {
    const BackupCredentials credentials{"AARBQzMONluMUJxQMD0THd", "tok-en_1"};
    const std::string kit = credentials.toRecoveryKit("https://example.test/api/corvane/backups");
    // Expected format: two-space indent, keys in this fixed order, and no trailing newline.
    EXPECT_EQ(kit,
              "{\n"
              "  \"format\": \"CorvaneRecoveryKit1\",\n"
              "  \"endpoint\": \"https://example.test/api/corvane/backups\",\n"
              "  \"vaultId\": \"AARBQzMONluMUJxQMD0THd\",\n"
              "  \"token\": \"tok-en_1\"\n"
              "}");
    EXPECT_EQ(BackupCredentials::fromRecoveryKit(kit), credentials);
}

TEST(RecoveryKit, AcceptsAnyEndpointAndRefusesMalformedKits) {
    // Key order is free, and the endpoint may be any string or absent; neither changes the
    // credentials read.
    EXPECT_EQ(
        BackupCredentials::fromRecoveryKit(
            R"({"token":"t","vaultId":"v","format":"CorvaneRecoveryKit1","endpoint":"https://elsewhere"})"),
        (BackupCredentials{"v", "t"}));
    EXPECT_EQ(BackupCredentials::fromRecoveryKit(
                  R"({"format":"CorvaneRecoveryKit1","vaultId":"v","token":"t"})"),
              (BackupCredentials{"v", "t"}));
    // The cases are a wrong format name, a missing token, a non-string token, a missing or null
    // format, an array wrapper and a bare string.
    const char* invalid[] = {
        R"({"format":"CorvaneRecoveryKit2","vaultId":"v","token":"t"})",
        R"({"format":"CorvaneRecoveryKit1","vaultId":"v"})",
        R"({"format":"CorvaneRecoveryKit1","vaultId":"v","token":7})",
        R"({"vaultId":"v","token":"t"})",
        R"({"format":null,"vaultId":"v","token":"t"})",
        R"([{"format":"CorvaneRecoveryKit1","vaultId":"v","token":"t"}])",
        R"("CorvaneRecoveryKit1")",
    };
    for (const char* text : invalid) {
        try {
            BackupCredentials::fromRecoveryKit(text);
            ADD_FAILURE() << text;
        } catch (const FormatError& error) {
            EXPECT_EQ(error.message(), "Invalid Corvane recovery kit") << text;
        }
    }
    // Text that is not JSON at all still throws FormatError, but with a message other than the kit
    // one.
    try {
        BackupCredentials::fromRecoveryKit("not json");
        ADD_FAILURE();
    } catch (const FormatError& error) {
        EXPECT_NE(error.message(), "Invalid Corvane recovery kit");
    }
}

}  // namespace
}  // namespace corvane
