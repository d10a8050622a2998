// corvane-cli signin challenge TEXT --origin URL --label LABEL --code DIGITS --counter N
//                              [--at UNIX_SECONDS]
#include <ostream>

#include "cli.h"
#include "core/error.h"
#include "scan_login/scan_login_commands.h"

namespace corvane::cli {
namespace {

int runSignin(const std::vector<std::string>& words, Streams& streams) {
    const Arguments args(words, {"origin", "label", "code", "counter", "at"}, {});
    args.expectAtMost(2);
    if (args.positional(0, "subcommand (challenge)") != "challenge") {
        throw ArgumentError("Unknown signin subcommand " + args.positional()[0]);
    }
    const std::string& packet = args.positional(1, "sign-in packet TEXT");
    const std::string origin = args.requireOption("origin");
    const std::string label = args.requireOption("label");
    const std::string code = args.requireOption("code");
    args.requireOption("counter");
    // A negative counter is left to the challenge builder, which refuses it with the others.
    const std::int64_t counter = args.integerOption("counter", 0);
    const FixedInstantClock clock(instantOption(args));
    streams.out << approvalChallengeHex(packet, origin, label, code, counter, clock) << "\n";
    return kSuccess;
}

}  // namespace

CommandEntry signinCommand() {
    return {"signin", usageOf("signin"), runSignin};
}

}  // namespace corvane::cli
