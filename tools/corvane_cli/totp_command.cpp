// corvane-cli totp --secret BASE32 [--algorithm A] [--digits N] [--period S] [--at UNIX_SECONDS]
#include <charconv>
#include <ostream>

#include "cli.h"
#include "core/auth_account.h"
#include "core/clock.h"
#include "core/error.h"
#include "core/totp.h"

namespace corvane::cli {
namespace {

std::int64_t parseInteger(const std::string& text, const char* what) {
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size()) {
        throw ArgumentError(std::string(what) + " must be an integer: " + text);
    }
    return value;
}

int runTotp(const std::vector<std::string>& words, Streams& streams) {
    const Arguments args(words, {"secret", "algorithm", "digits", "period", "at"}, {});
    args.expectAtMost(0);
    AuthAccount account;
    account.secret = args.requireOption("secret");
    account.algorithm = parseTotpAlgorithm(args.option("algorithm").value_or("SHA1"));
    account.digits = parseInteger(args.option("digits").value_or("6"), "--digits");
    account.period = parseInteger(args.option("period").value_or("30"), "--period");
    const Instant at = args.option("at")
                           ? instantFromEpochSeconds(parseInteger(*args.option("at"), "--at"))
                           : SystemClock::instance().now();
    streams.out << Totp::generate(account, at) << "\n";
    return kSuccess;
}

}  // namespace

CommandEntry totpCommand() {
    return {"totp",
            "totp --secret BASE32 [--algorithm SHA1|SHA256|SHA512] [--digits N] [--period SECONDS] "
            "[--at UNIX_SECONDS]",
            runTotp};
}

}  // namespace corvane::cli
