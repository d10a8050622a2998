// corvane-cli: the command-line companion of Corvane.
#include <fcntl.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <iostream>

#include "cli.h"
#include "core/error_message.h"
#include "security/core_dumps.h"

namespace {

// A standard stream that was closed gets a read-only /dev/null, so files this run opens cannot
// take its number and writes to it still fail (and are reported) instead of landing in a file.
void holdClosedStandardStreams() {
    for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
        if (::fcntl(fd, F_GETFD) < 0) {
            const int held = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
            if (held >= 0 && held != fd) {
                ::dup2(held, fd);
                ::close(held);
            }
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    holdClosedStandardStreams();
    // Qt lets this variable override the image allocation limit set in code, lower or off; the
    // limit is the program's decision. Unset before any image is read, while one thread runs.
    ::unsetenv("QT_IMAGEIO_MAXALLOC");
    // A write past the file-size limit then fails with EFBIG and is reported like any other.
    std::signal(SIGXFSZ, SIG_IGN);
    try {
        corvane::turnOffCoreDumps();
    } catch (const std::exception& error) {
        std::cerr << corvane::errorTextForm(error) << "\n";
        return corvane::cli::kFailure;
    }
    std::vector<std::string> words(argv + 1, argv + argc);
    corvane::cli::Streams streams{std::cin, std::cout, std::cerr};
    const int status = corvane::cli::runCli(words, streams);
    return corvane::cli::checkedExit(status, std::cerr);
}
