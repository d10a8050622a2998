// corvane-cli: the command-line companion of Corvane.
#include <iostream>

#include "cli.h"

int main(int argc, char** argv) {
    std::vector<std::string> words(argv + 1, argv + argc);
    corvane::cli::Streams streams{std::cin, std::cout, std::cerr};
    return corvane::cli::runCli(words, streams);
}
