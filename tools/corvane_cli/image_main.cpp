// corvane-cli-image: the companion's commands on images (Qt Gui). corvane-cli starts it with the
// words it was given.
#include "cli.h"

int main(int argc, char** argv) {
    return corvane::cli::runProcess(argc, argv, {corvane::cli::codeCommand()});
}
