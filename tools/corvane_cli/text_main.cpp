// corvane-cli-text: the companion's commands on text and files (Qt Core, no Qt Gui). corvane-cli
// starts it with the words it was given.
#include "cli.h"

int main(int argc, char** argv) {
    using namespace corvane::cli;
    return runProcess(
        argc, argv,
        {exportCommand(), packetCommand(), directoryCommand(), signinCommand(), updateCommand()});
}
