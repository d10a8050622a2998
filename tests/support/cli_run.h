#pragma once

// Runs the command-line companion in-process with captured streams, for tests.
#include <sstream>
#include <string>
#include <vector>

#include "cli.h"

namespace corvane::cli::test {

// What one run printed and returned.
struct CliRun {
    int status;       // the exit status
    std::string out;  // standard output
    std::string err;  // standard error
};

// Runs `corvane-cli WORDS…` with `input` as standard input.
inline CliRun runCaptured(const std::vector<std::string>& words, const std::string& input = {}) {
    std::istringstream in(input);
    std::ostringstream out;
    std::ostringstream err;
    Streams streams{in, out, err};
    const int status = runCli(words, streams);
    return {status, out.str(), err.str()};
}

}  // namespace corvane::cli::test
