/*
 * Exercises the seal and open actions of the export command through test::runCaptured. A fixture
 * gives each test its own temporary folder for the vault, the passphrase files and the sealed
 * output. The first test seals a version-one vault and opens it again, reading the passphrase from
 * standard input and from a file with a CRLF ending. The second lists failures that must each exit
 * with status two and print nothing on standard output, and it checks that no output file is left
 * behind.
 */
#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <fstream>
#include <sstream>

#include "cli_run.h"

namespace corvane::cli {
namespace {

using test::CliRun;

// Lets cases that need no standard input leave it out.
CliRun run(const std::vector<std::string>& words, const std::string& input = {}) {
    return test::runCaptured(words, input);
}

void writeText(const std::string& path, const std::string& text) {
    std::ofstream(path, std::ios::binary) << text;
}

// Reads the whole file unchanged; a file that cannot be opened yields an empty string.
std::string readText(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), {});
}

// Each test gets a fresh folder, which is removed with its contents when the fixture is destroyed.
class CliExport : public ::testing::Test {
  protected:
    std::string path(const char* name) const { return (folder.path() + "/" + name).toStdString(); }

    QTemporaryDir folder;
};

TEST_F(CliExport, SealThenOpenPrintsTheVersionTwoVault) {
    writeText(
        path("vault.json"),
        R"({"v":1,"accounts":[{"id":"a","issuer":"Ex","label":"me","secret":"MZXW6","algorithm":"sha256","digits":8,"period":60}]})");
    writeText(path("pass"), "my passphrase is long\n");
    // seal writes the sealed export to the -o path and prints nothing.
    const CliRun sealed = run({"export", "seal", path("vault.json"), "--passphrase-file",
                               path("pass"), "-o", path("out.cvx")});
    EXPECT_EQ(sealed.status, 0) << sealed.err;
    EXPECT_EQ(sealed.out, "");
    EXPECT_EQ(readText(path("out.cvx")).substr(0, 4), "CVX2");

    // Opening prints the vault as version 2: the algorithm is upper-cased to SHA256 and an empty
    // logins list is added.
    const std::string expected =
        R"({"v":2,"accounts":[{"id":"a","issuer":"Ex","label":"me","secret":"MZXW6","algorithm":"SHA256","digits":8,"period":60}],"logins":[]})"
        "\n";
    // With "-" the passphrase comes from standard input. Only its first line is used, so the text
    // after the newline is ignored.
    const CliRun fromStdin = run({"export", "open", path("out.cvx"), "--passphrase-file", "-"},
                                 "my passphrase is long\nnext line");
    EXPECT_EQ(fromStdin.status, 0) << fromStdin.err;
    EXPECT_EQ(fromStdin.out, expected);
    // A trailing CRLF is stripped too, which gives the same passphrase.
    writeText(path("pass-crlf"), "my passphrase is long\r\n");
    EXPECT_EQ(run({"export", "open", path("out.cvx"), "--passphrase-file", path("pass-crlf")}).out,
              expected);
}

TEST_F(CliExport, FailuresPrintTheTextFormAndExitTwo) {
    writeText(path("vault.json"), R"({"v":2,"accounts":[]})");
    writeText(path("pass"), "my passphrase is long");
    // The raw text has 13 characters yet is refused as shorter than 12, so the surrounding spaces
    // are not counted.
    writeText(path("short"), "  too short  ");
    // Sixty x bytes are neither a valid export nor valid JSON, so this file serves both as a bad
    // export and as a bad vault to seal.
    writeText(path("bogus.cvx"), std::string(60, 'x'));
    // The escaped byte on its own is not valid UTF-8.
    writeText(path("latin1"), "my passphr\xe4se is long\n");
    // The length argument keeps the embedded NUL, where a plain string literal would stop.
    writeText(path("nul"), std::string("my passphrase\0is long\n", 23));
    ASSERT_EQ(run({"export", "seal", path("vault.json"), "--passphrase-file", path("pass"), "-o",
                   path("v.cvx")})
                  .status,
              0);
    const struct {
        std::vector<std::string> words;
        std::string input;
        std::string err;
    } cases[] = {
        {{"export", "open", path("v.cvx"), "--passphrase-file", "-"},
         "my passphrase is wrong",
         "Authentication error: Authentication failed\n"},
        {{"export", "open", path("bogus.cvx"), "--passphrase-file", path("pass")},
         "",
         "Format error: Invalid Corvane export\n"},
        {{"export", "open", path("v.cvx"), "--passphrase-file", path("short")},
         "",
         "Invalid argument: Recovery passphrase must contain at least 12 characters\n"},
        {{"export", "seal", path("vault.json"), "--passphrase-file", path("short"), "-o",
          path("w.cvx")},
         "",
         "Invalid argument: Recovery passphrase must contain at least 12 characters\n"},
        {{"export", "seal", path("bogus.cvx"), "--passphrase-file", path("pass"), "-o",
          path("w.cvx")},
         "",
         "Format error: Invalid JSON\n"},
        {{"export", "seal", path("vault.json"), "--passphrase-file", path("pass")},
         "",
         "Invalid argument: Missing option -o\n"},
        {{"export", "open", path("v.cvx")},
         "",
         "Invalid argument: Missing option --passphrase-file\n"},
        {{"export", "open", path("v.cvx"), "--passphrase", "secret on the command line"},
         "",
         "Invalid argument: Unknown option --passphrase\n"},
        {{"export", "seal", path("vault.json"), "--passphrase-file", path("latin1"), "-o",
          path("w.cvx")},
         "",
         "Invalid argument: The passphrase must be UTF-8 text without NUL characters\n"},
        {{"export", "seal", path("vault.json"), "--passphrase-file", path("nul"), "-o",
          path("w.cvx")},
         "",
         "Invalid argument: The passphrase must be UTF-8 text without NUL characters\n"},
        {{"export", "open", path("v.cvx"), "--passphrase-file", "-"},
         std::string("my passphrase\0is long", 22),
         "Invalid argument: The passphrase must be UTF-8 text without NUL characters\n"},
        {{"export", "open", path("v.cvx"), "--passphrase-file", "-"},
         std::string(64 * 1024 + 1, 'p'),
         "Invalid argument: The passphrase is longer than 64 KiB\n"},
        {{"export", "unseal", path("v.cvx")},
         "",
         "Invalid argument: Unknown export action unseal (open or seal)\n"},
    };
    // Every case must fail with status two and print only its error text on standard error.
    for (const auto& c : cases) {
        const CliRun result = run(c.words, c.input);
        EXPECT_EQ(result.status, 2);
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(result.err, c.err);
    }
    // None of the failed seals may leave the w.cvx output file behind.
    EXPECT_FALSE(QFile::exists(QString::fromStdString(path("w.cvx"))));
}

}  // namespace
}  // namespace corvane::cli
