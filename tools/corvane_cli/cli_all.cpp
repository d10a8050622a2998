// Every subcommand in one process: how the tests run the companion.
#include "cli.h"

namespace corvane::cli {

int runCli(const std::vector<std::string>& words, Streams& streams) {
    return runCommands(words, streams,
                       {totpCommand(), exportCommand(), packetCommand(), codeCommand(),
                        directoryCommand(), signinCommand(), updateCommand()});
}

}  // namespace corvane::cli
