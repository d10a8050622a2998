// corvane-cli totp --secret BASE32 [--algorithm A] [--digits N] [--period S] [--at UNIX_SECONDS]
#include <ostream>

#include "cli.h"
#include "core/auth_account.h"
#include "core/clock.h"
#include "core/error.h"
#include "core/totp.h"

namespace corvane::cli {
namespace {

// Beyond 64 digits the code is longer than any authenticator shows; below 1 there is no code.
constexpr std::int64_t kFewestDigits = 1;
constexpr std::int64_t kMostDigits = 64;

int runTotp(const std::vector<std::string>& words, Streams& streams) {
    const Arguments args(words, {"secret", "algorithm", "digits", "period", "at"}, {});
    args.expectAtMost(0);
    AuthAccount account;
    account.secret = args.requireOption("secret");
    account.algorithm = parseTotpAlgorithm(args.option("algorithm").value_or("SHA1"));
    account.digits = static_cast<int>(args.integerOption("digits", 6, kFewestDigits, kMostDigits));
    // A period of 0 is left to the TOTP engine, which names it as a division by zero.
    account.period = args.integerOption("period", 30);
    if (account.period < 0) {
        throw ArgumentError("--period must be at least 1 second: " + *args.option("period"));
    }
    streams.out << Totp::generate(account, instantOption(args)) << "\n";
    return kSuccess;
}

}  // namespace

CommandEntry totpCommand() {
    return {"totp", usageOf("totp"), runTotp};
}

}  // namespace corvane::cli
