/*
 * Runs the command-line tool in-process through test::runCaptured and checks the exact status,
 * standard output and standard error of the totp command. The first test checks codes generated at
 * fixed instants with different digit counts and hash algorithms. The second lists argument and
 * input failures, and each must exit with status two, print nothing on standard output and print
 * its error text on standard error. It also checks the accepted bounds of the digit and period
 * options and that a folder given as an input file is refused.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

#include "cli_run.h"

namespace corvane::cli {
namespace {

using test::CliRun;

// Lets cases that need no standard input leave it out; the input text then defaults to empty.
CliRun run(const std::vector<std::string>& words, const std::string& input = {}) {
    return test::runCaptured(words, input);
}

TEST(CliTotp, PrintsTheCodeForTheGivenInstant) {
    // RFC 6238 SHA-1 secret "12345678901234567890" in Base32.
    const std::string secret = "GEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQ";
    // With --digits 8 the code is printed as eight digits plus a newline, and leading zeros are
    // kept, as 07081804 shows.
    const CliRun eight = run({"totp", "--secret", secret, "--digits", "8", "--at", "1111111109"});
    EXPECT_EQ(eight.status, 0);
    EXPECT_EQ(eight.out, "07081804\n");
    // Without --digits the code has six digits.
    EXPECT_EQ(run({"totp", "--secret", secret, "--at", "59"}).out, "287082\n");
    const CliRun sha256 =
        run({"totp", "--secret", "GEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQGEZDGNBVGY3TQOJQGEZA",
             "--algorithm", "sha256", "--digits", "8", "--at", "59"});
    // SHA-256 is given its own, longer Base32 secret in this case.
    EXPECT_EQ(sha256.out, "46119246\n");
    EXPECT_EQ(run({"totp", "--secret", secret}).out.size(), 7u);  // now, six digits
}

TEST(CliTotp, FailuresPrintTheTextFormAndExitTwo) {
    const struct {
        std::vector<std::string> words;
        const char* err;
    } cases[] = {
        {{"totp", "--secret", "1111"}, "Format error: Secret must be RFC4648 Base32\n"},
        {{"totp", "--secret", "MZXW6", "--algorithm", "MD5"},
         "Format error: Unsupported TOTP algorithm: MD5\n"},
        {{"totp", "--secret", "MZXW6", "--period", "0"},
         "Division by zero: Integer division by zero\n"},
        {{"totp", "--secret", "MZXW6", "--digits", "six"},
         "Invalid argument: --digits must be an integer from 1 to 64: six\n"},
        {{"totp", "--secret", "MZXW6", "--digits", "99999999999999999999"},
         "Invalid argument: --digits must be an integer from 1 to 64: 99999999999999999999\n"},
        {{"totp", "--secret", "MZXW6", "--digits", "0"},
         "Invalid argument: --digits must be an integer from 1 to 64: 0\n"},
        {{"totp", "--secret", "MZXW6", "--digits", "65"},
         "Invalid argument: --digits must be an integer from 1 to 64: 65\n"},
        {{"totp", "--secret", "MZXW6", "--period", "-30"},
         "Invalid argument: --period must be at least 1 second: -30\n"},
        {{"totp", "--secret", "MZXW6", "--at", "10000000000000"},
         "Invalid argument: --at must be an integer from -9223372036854 to 9223372036854: "
         "10000000000000\n"},
        {{"totp"}, "Invalid argument: Missing option --secret\n"},
        {{"totp", "--secret"}, "Invalid argument: Option --secret needs a value\n"},
        {{"totp", "--secret", "MZXW6", "--colour", "red"},
         "Invalid argument: Unknown option --colour\n"},
    };
    // Every listed failure must give status two, an empty standard output and exactly the listed
    // error text.
    for (const auto& c : cases) {
        const CliRun result = run(c.words);
        EXPECT_EQ(result.status, 2);
        EXPECT_EQ(result.out, "");
        EXPECT_EQ(result.err, c.err);
    }
    // An unknown command word also exits with status two, as does an empty word list further down.
    EXPECT_EQ(run({"nonsense"}).status, 2);
    // The extremes that are accepted.
    EXPECT_EQ(run({"totp", "--secret", "MZXW6", "--digits", "1", "--at", "59"}).status, 0);
    // Sixty-four digits plus the trailing newline give the 65 characters checked.
    EXPECT_EQ(run({"totp", "--secret", "MZXW6", "--digits", "64", "--at", "59"}).out.size(), 65u);
    EXPECT_EQ(run({"totp", "--secret", "MZXW6", "--period", "1", "--at", "59"}).status, 0);

    // A folder opens as a stream that reads as empty, but it is not a file that can be read.
    const std::string folder = std::filesystem::temp_directory_path().string();
    // Here code decode only serves to show that a folder path is refused as an input file.
    const CliRun fromFolder = run({"code", "decode", folder});
    EXPECT_EQ(fromFolder.status, 2);
    EXPECT_EQ(fromFolder.err, "Bad state: Cannot read " + folder + ": it is a folder\n");
    EXPECT_EQ(run({}).status, 2);
}

}  // namespace
}  // namespace corvane::cli
