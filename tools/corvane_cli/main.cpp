// corvane-cli: the command-line companion of Corvane. Computing a code runs right here, with no
// Qt at all; every other command runs in the helper program beside this one that holds it, so a
// command loads only the libraries it needs.
#include <limits.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <iostream>
#include <string>

#include "cli.h"

namespace {

using corvane::cli::CommandHome;

// The helper program of a command that does not run here, or none.
const char* helperProgramFor(const std::string& command) {
    for (const auto& entry : corvane::cli::commandUsages()) {
        if (command == entry.name) {
            switch (entry.home) {
                case CommandHome::companion:
                    return nullptr;
                case CommandHome::textHelper:
                    return "corvane-cli-text";
                case CommandHome::imageHelper:
                    return "corvane-cli-image";
            }
        }
    }
    return nullptr;
}

// The folder this program was started from, following links (bin/corvane-cli links to the
// installed program beside its helpers).
std::string programFolder() {
    char path[PATH_MAX];
    const ssize_t length = ::readlink("/proc/self/exe", path, sizeof path - 1);
    if (length <= 0) {
        return {};
    }
    const std::string resolved(path, static_cast<std::size_t>(length));
    return resolved.substr(0, resolved.rfind('/'));
}

// Replaces this process with the helper, passing every argument on; returns only on failure.
int runInHelper(const char* helper, char** argv) {
    const std::string folder = programFolder();
    const std::string program = folder + "/" + helper;
    if (!folder.empty()) {
        ::execv(program.c_str(), argv);
    }
    std::cerr << "Bad state: Cannot start " << program << ": " << std::strerror(errno) << "\n";
    return corvane::cli::kFailure;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc > 1) {
        if (const char* helper = helperProgramFor(argv[1])) {
            return runInHelper(helper, argv);
        }
    }
    return corvane::cli::runProcess(argc, argv, {corvane::cli::totpCommand()});
}
