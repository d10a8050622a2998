/*
 * Turns core dumps off and reads each step back: the core-file limit goes to zero, then, outside
 * AddressSanitizer builds, the process is marked not dumpable; any failure is a StateError.
 */
#include "security/core_dumps.h"

#include <sys/prctl.h>
#include <sys/resource.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "core/error.h"

namespace corvane {
namespace {

[[noreturn]] void fail(const std::string& reason) {
    throw StateError("Cannot turn off core dumps: " + reason);
}

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kStayDumpable = true;
#else
constexpr bool kStayDumpable = false;
#endif

}  // namespace

void turnOffCoreDumps() {
    const rlimit none{0, 0};
    if (::setrlimit(RLIMIT_CORE, &none) != 0) {
        fail(std::strerror(errno));
    }
    rlimit now{};
    if (::getrlimit(RLIMIT_CORE, &now) != 0 || now.rlim_cur != 0 || now.rlim_max != 0) {
        fail("the core file size limit stayed above zero");
    }
    if (kStayDumpable) {
        return;
    }
    if (::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0) != 0) {
        fail(std::strerror(errno));
    }
    // PR_GET_DUMPABLE returns the flag itself, so any nonzero result, -1 included, means the
    // process stays dumpable.
    if (::prctl(PR_GET_DUMPABLE, 0, 0, 0, 0) != 0) {
        fail("the process is still dumpable");
    }
}

}  // namespace corvane
