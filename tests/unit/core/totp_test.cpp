/*
 * Checks TOTP codes against the RFC 6238 vectors and Base32 against the RFC 4648 vectors, then the
 * edges: other digit counts, sub-second instants, a zero period, a bad secret, the many accepted
 * spellings of a secret, and the countdown helpers. Every account comes from accountWith, which
 * Base32-encodes an ASCII key, so each generated code also depends on encodeBase32 and
 * decodeBase32 agreeing.
 */
#include <gtest/gtest.h>

#include "core/error.h"
#include "core/totp.h"

namespace corvane {
namespace {

// Builds an account with a 30-second period whose secret is the Base32 text of the given ASCII
// key; id, issuer and label are fixed.
AuthAccount accountWith(std::string_view asciiSecret, TotpAlgorithm algorithm, int digits) {
    AuthAccount account;
    account.id = "id";
    account.issuer = "RFC";
    account.label = "6238";
    account.secret = Totp::encodeBase32(bytesOf(asciiSecret));
    account.algorithm = algorithm;
    account.digits = digits;
    account.period = 30;
    return account;
}

// One time in epoch seconds with its expected eight-digit code under each hash.
struct Rfc6238Vector {
    std::int64_t time;
    const char* sha1;
    const char* sha256;
    const char* sha512;
};

// RFC 6238, Appendix B.
constexpr Rfc6238Vector kRfc6238[] = {
    {59, "94287082", "46119246", "90693936"},
    {1111111109, "07081804", "68084774", "25091201"},
    {1111111111, "14050471", "67062674", "99943326"},
    {1234567890, "89005924", "91819424", "93441116"},
    {2000000000, "69279037", "90698825", "38618901"},
    {20000000000, "65353130", "77737706", "47863826"},
};

TEST(Totp, Rfc6238AppendixBVectors) {
    // The keys are 20, 32 and 64 bytes long for SHA-1, SHA-256 and SHA-512, each made by repeating
    // the digits 1234567890.
    const auto sha1 = accountWith("12345678901234567890", TotpAlgorithm::sha1, 8);
    const auto sha256 = accountWith("12345678901234567890123456789012", TotpAlgorithm::sha256, 8);
    const auto sha512 =
        accountWith("1234567890123456789012345678901234567890123456789012345678901234",
                    TotpAlgorithm::sha512, 8);
    for (const auto& v : kRfc6238) {
        // The last vector, 20000000000, does not fit in 32 bits, so it fails if the time is
        // narrowed to 32 bits anywhere.
        const Instant at = instantFromEpochSeconds(v.time);
        EXPECT_EQ(Totp::generate(sha1, at), v.sha1) << v.time;
        EXPECT_EQ(Totp::generate(sha256, at), v.sha256) << v.time;
        EXPECT_EQ(Totp::generate(sha512, at), v.sha512) << v.time;
    }
}

TEST(Totp, SixDigitCodeIsTheTailOfTheEightDigitCode) {
    auto eight = accountWith("12345678901234567890", TotpAlgorithm::sha1, 8);
    auto six = eight;
    six.digits = 6;
    for (const auto& v : kRfc6238) {
        const Instant at = instantFromEpochSeconds(v.time);
        // Dropping the first two characters of the eight-digit code must give the six-digit code,
        // leading zeros included, for every vector.
        EXPECT_EQ(Totp::generate(six, at), Totp::generate(eight, at).substr(2));
    }
    // 1111111109 gives 07081804: the six-digit code keeps its leading zero.
    EXPECT_EQ(Totp::generate(six, instantFromEpochSeconds(1111111109)), "081804");
}

TEST(Totp, OtherDigitCountsKeepTheSixDigitModulusAndPadToTheCount) {
    auto account = accountWith("12345678901234567890", TotpAlgorithm::sha1, 7);
    // N mod 10^6 at t=1111111109 is 081804; padded to seven characters.
    EXPECT_EQ(Totp::generate(account, instantFromEpochSeconds(1111111109)), "0081804");

    // Counts up to 64 pad the same way; anything longer is refused rather than allocated.
    account.digits = 64;
    // 58 padding zeros plus the six digits make 64 characters.
    EXPECT_EQ(Totp::generate(account, instantFromEpochSeconds(1111111109)),
              std::string(58, '0') + "081804");
    account.digits = 65;
    try {
        Totp::generate(account, instantFromEpochSeconds(1111111109));
        FAIL() << "expected an argument error";
    } catch (const ArgumentError& error) {
        // The refusal is an ArgumentError whose text names the count that was asked for.
        EXPECT_EQ(error.textForm(), "Invalid argument: Unsupported number of digits: 65");
    }
}

TEST(Totp, SubSecondInstantsUseTheWholeSecond) {
    const auto account = accountWith("12345678901234567890", TotpAlgorithm::sha1, 8);
    // One microsecond before second 60 truncates to second 59, counter 1, the first RFC vector's
    // time.
    const Instant justBefore = instantFromEpochSeconds(60) - std::chrono::microseconds(1);
    EXPECT_EQ(Totp::generate(account, justBefore), "94287082");  // still second 59
}

TEST(Totp, PeriodZeroIsADivisionByZeroError) {
    auto account = accountWith("12345678901234567890", TotpAlgorithm::sha1, 6);
    account.period = 0;
    try {
        Totp::generate(account, instantFromEpochSeconds(59));
        FAIL() << "expected a division-by-zero error";
    } catch (const CorvaneError& error) {
        // Only the kind and the label prefix are checked, so any message after "Division by zero"
        // passes.
        EXPECT_EQ(error.kind(), ErrorKind::divisionByZero);
        EXPECT_EQ(error.textForm().rfind("Division by zero", 0), 0u);
    }
}

TEST(Totp, InvalidSecretFailsWhenTheCodeIsComputed) {
    auto account = accountWith("x", TotpAlgorithm::sha1, 6);
    // The secret is replaced after the account is built, so the failure must come from decoding
    // inside generate.
    account.secret = "not base32!";
    EXPECT_THROW(Totp::generate(account, instantFromEpochSeconds(59)), FormatError);
}

struct Base32Vector {
    const char* plain;
    const char* encoded;
};

// RFC 4648, section 10.
constexpr Base32Vector kRfc4648[] = {
    {"f", "MY======"},    {"fo", "MZXQ===="},    {"foo", "MZXW6==="},
    {"foob", "MZXW6YQ="}, {"fooba", "MZXW6YTB"}, {"foobar", "MZXW6YTBOI======"},
};

// Lower-cases the text and puts a separator before every third character, alternating: a space at
// index 3, 9, 15, a hyphen at 6, 12, 18; "MZXW6YTB" becomes "mzx w6y-tb".
std::string lowerHyphenated(std::string text) {
    std::string out;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (i > 0 && i % 3 == 0) {
            out += (i % 2 == 0) ? "-" : " ";
        }
        out += static_cast<char>(std::tolower(static_cast<unsigned char>(text[i])));
    }
    return out;
}

TEST(Base32, Rfc4648VectorsDecodeInEveryAcceptedSpelling) {
    for (const auto& v : kRfc4648) {
        const std::string encoded = v.encoded;
        // Cuts at the first '='; with no padding, find gives npos and substr keeps the whole text.
        const std::string unpadded = encoded.substr(0, encoded.find('='));
        for (const std::string& spelling :
             {encoded, unpadded, lowerHyphenated(encoded), lowerHyphenated(unpadded),
              std::string("==") + unpadded, std::string(" \t") + unpadded + "\n"}) {
            EXPECT_EQ(textOf(Totp::decodeBase32(spelling)), v.plain) << spelling;
        }
    }
}

TEST(Base32, EncodesTheVectorsWithoutPadding) {
    for (const auto& v : kRfc4648) {
        const std::string encoded = v.encoded;
        EXPECT_EQ(Totp::encodeBase32(bytesOf(v.plain)), encoded.substr(0, encoded.find('=')));
    }
    // 20 bytes are 160 bits, exactly 32 five-bit characters, so no partial character arises.
    EXPECT_EQ(Totp::encodeBase32(Bytes(20, 0xff)).size(), 32u);
    // 10 zero bytes are 80 bits, 16 characters, each the zero value 'A'.
    EXPECT_EQ(Totp::encodeBase32(Bytes(10, 0x00)), "AAAAAAAAAAAAAAAA");
}

TEST(Base32, ByteCountsFollowTheBitCount) {
    // Eight characters carry 40 bits, 5 bytes; 32 carry 160 bits, 20 bytes.
    EXPECT_EQ(Totp::decodeBase32("AAAAAAAA").size(), 5u);
    EXPECT_EQ(Totp::decodeBase32(std::string(32, 'A')).size(), 20u);
    // Leftover bits are dropped without checking that they are zero.
    EXPECT_EQ(Totp::decodeBase32("MZ"), Totp::decodeBase32("MY"));
}

TEST(Base32, RejectsTextsOutsideTheAlphabet) {
    for (const char* bad :
         {"", "   ", "====", "-", "MZXW1", "MZXW0", "MZXW8", "MZXW9", "MZ!W", "MZ\xc3\xa9"}) {
        try {
            Totp::decodeBase32(bad);
            FAIL() << "accepted " << bad;
        } catch (const FormatError& error) {
            EXPECT_EQ(error.message(), "Secret must be RFC4648 Base32") << bad;
        }
    }
}

// normalizeSecret accepts the spellings decodeBase32 accepts, but returns the canonical text, and
// bad input fails with the same message as decoding.
TEST(Base32, ATypedSecretIsStoredInUpperCaseWithoutSeparators) {
    const struct {
        const char* typed;
        const char* stored;
    } cases[] = {
        {"jbsw y3dp-ehpk 3pxp==", "JBSWY3DPEHPK3PXP"},
        {"\tMZXW6===\n", "MZXW6"},
        {"mzxw\xc2\xa0"
         "6",
         "MZXW6"},  // a no-break space is white space too
        {"JBSWY3DPEHPK3PXP", "JBSWY3DPEHPK3PXP"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Totp::normalizeSecret(c.typed), c.stored) << c.typed;
    }
    for (const char* bad : {"", " = - ", "MZXW1", "mz!w"}) {
        try {
            Totp::normalizeSecret(bad);
            FAIL() << "accepted " << bad;
        } catch (const FormatError& error) {
            EXPECT_EQ(error.message(), "Secret must be RFC4648 Base32") << bad;
        }
    }
}

TEST(Base32, UnicodeWhiteSpaceAndCaseMappingCountLikeAscii) {
    // A no-break space is white space; the dotless i upper-cases to I.
    EXPECT_EQ(Totp::decodeBase32("MZXW\xc2\xa0"
                                 "6==="),
              bytesOf("foo"));
    EXPECT_EQ(Totp::decodeBase32("\xc4\xb1"
                                 "AAAAAAA"),
              Totp::decodeBase32("IAAAAAAA"));
}

// An empty byte string is refused rather than encoded as empty text.
TEST(Base32, EncodingNothingFails) {
    try {
        Totp::encodeBase32({});
        FAIL();
    } catch (const FormatError& error) {
        EXPECT_EQ(error.message(), "Secret must not be empty");
    }
}

TEST(Totp, RemainingSecondsCountDownToOneAndRestartAtThePeriod) {
    // 1699999980 is a multiple of 30; 1700000020 is 40 seconds later, 10 into its period, leaving
    // 20; at the boundary itself a full 30 remains, and one second before it only 1.
    EXPECT_EQ(Totp::remainingSecondsInPeriod(30, instantFromEpochSeconds(1'700'000'020)), 20);
    EXPECT_EQ(Totp::remainingSecondsInPeriod(30, instantFromEpochSeconds(1'699'999'980)), 30);
    EXPECT_EQ(Totp::remainingSecondsInPeriod(30, instantFromEpochSeconds(1'699'999'979)), 1);
    // A zero or negative period gives 0 instead of dividing.
    EXPECT_EQ(Totp::remainingSecondsInPeriod(0, instantFromEpochSeconds(5)), 0);
    EXPECT_EQ(Totp::remainingSecondsInPeriod(-30, instantFromEpochSeconds(5)), 0);
    AuthAccount account;
    account.period = 60;
    // The account's own 60-second period is used: 61 is 1 second into a period, leaving 59.
    EXPECT_EQ(Totp::remainingSeconds(account, instantFromEpochSeconds(61)), 59);
    // Without an instant the current time is used, so only the range 1 to 30 can be checked.
    const std::int64_t now = Totp::remainingSecondsInPeriod(30);
    EXPECT_GE(now, 1);
    EXPECT_LE(now, 30);
}

TEST(Totp, RemainingFractionHasMillisecondResolution) {
    const Instant start = instantFromEpochSeconds(1'699'999'980);
    // The fraction is remaining milliseconds over the period's: 15000 in leaves 0.5, and 29999 in
    // leaves 1 of 30000.
    EXPECT_DOUBLE_EQ(Totp::remainingFractionAt(30, start), 1.0);
    EXPECT_DOUBLE_EQ(Totp::remainingFractionAt(30, start + std::chrono::milliseconds(15'000)), 0.5);
    EXPECT_DOUBLE_EQ(Totp::remainingFractionAt(30, start + std::chrono::milliseconds(29'999)),
                     1.0 / 30'000);
    // Zero and negative periods give 0.0, the same guard as for the seconds.
    EXPECT_DOUBLE_EQ(Totp::remainingFractionAt(0, start), 0.0);
    EXPECT_DOUBLE_EQ(Totp::remainingFraction(0), 0.0);
    EXPECT_DOUBLE_EQ(Totp::remainingFraction(-1), 0.0);
    // The live value depends on the clock, so only its range is checked.
    const double live = Totp::remainingFraction(30);
    EXPECT_GT(live, 0.0);
    EXPECT_LE(live, 1.0);
}

}  // namespace
}  // namespace corvane
