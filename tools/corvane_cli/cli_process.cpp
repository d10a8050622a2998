// What every companion process does around its commands.
#include <fcntl.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <iostream>

#include "cli.h"
#include "core/error_message.h"
#include "security/core_dumps.h"

namespace corvane::cli {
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

int runProcess(int argc, char** argv, const std::vector<CommandEntry>& table) {
    holdClosedStandardStreams();
    // Qt lets this variable override the image allocation limit set in code, lower or off; the
    // limit is the program's decision. Unset before any image is read, while one thread runs.
    ::unsetenv("QT_IMAGEIO_MAXALLOC");
    // A write past the file-size limit then fails with EFBIG and is reported like any other.
    std::signal(SIGXFSZ, SIG_IGN);
    try {
        turnOffCoreDumps();
    } catch (const std::exception& error) {
        std::cerr << errorTextForm(error) << "\n";
        return kFailure;
    }
    const std::vector<std::string> words(argv + 1, argv + argc);
    Streams streams{std::cin, std::cout, std::cerr};
    const int status = runCommands(words, streams, table);
    return checkedExit(status, std::cerr);
}

}  // namespace corvane::cli
