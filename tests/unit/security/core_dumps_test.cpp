#include <gtest/gtest.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "security/core_dumps.h"

namespace corvane {
namespace {

// What a child process saw after turning core dumps off; the child leaves with _exit, so the
// parent test process keeps its own limits and its leak checker.
enum ChildReport { kOff = 0, kThrew = 1, kLimitLeft = 2, kStillDumpable = 3 };

int turnOffInAChild() {
    const pid_t child = ::fork();
    if (child == 0) {
        int report = kOff;
        try {
            turnOffCoreDumps();
            rlimit limit{};
            ::getrlimit(RLIMIT_CORE, &limit);
            if (limit.rlim_cur != 0 || limit.rlim_max != 0) {
                report = kLimitLeft;
            }
#if !defined(__SANITIZE_ADDRESS__)
            if (report == kOff && ::prctl(PR_GET_DUMPABLE, 0, 0, 0, 0) != 0) {
                report = kStillDumpable;
            }
#endif
        } catch (...) {
            report = kThrew;
        }
        ::_exit(report);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(CoreDumps, AreTurnedOffAndCheckedEvenWhenTheLimitWasRaised) {
    rlimit before{};
    ASSERT_EQ(::getrlimit(RLIMIT_CORE, &before), 0);
    rlimit raised = before;
    raised.rlim_cur = before.rlim_max;
    ASSERT_EQ(::setrlimit(RLIMIT_CORE, &raised), 0);
    EXPECT_EQ(turnOffInAChild(), kOff);
    ::setrlimit(RLIMIT_CORE, &before);
    rlimit after{};
    ::getrlimit(RLIMIT_CORE, &after);
    EXPECT_EQ(after.rlim_cur, before.rlim_cur);  // the parent kept its own limit
}

}  // namespace
}  // namespace corvane
