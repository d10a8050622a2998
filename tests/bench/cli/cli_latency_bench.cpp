// `corvane-cli totp` as a whole process against `oathtool --totp`, started in turns: what a
// script that asks for codes in a loop waits for. Goal: corvane-cli within 3× oathtool.
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "in_turns.h"

extern char** environ;

namespace {

// Starts the program with its output sent to /dev/null and waits for it; false when it cannot
// start or does not end with status 0.
bool runQuietly(const std::vector<std::string>& words) {
    std::vector<char*> argv;
    for (const std::string& word : words) {
        argv.push_back(const_cast<char*>(word.c_str()));
    }
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t child = 0;
    const int started = posix_spawnp(&child, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (started != 0) {
        return false;
    }
    int status = 0;
    if (waitpid(child, &status, 0) != child) {
        return false;
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

void BM_TotpProcessAgainstOathtool(benchmark::State& state) {
    const std::vector<std::string> oathtool = {"oathtool", "--totp", "-b", "JBSWY3DPEHPK3PXP"};
    const std::vector<std::string> corvane = {CORVANE_CLI_PROGRAM, "totp", "--secret",
                                              "JBSWY3DPEHPK3PXP"};
    if (!runQuietly(oathtool)) {
        state.SkipWithError("oathtool is not installed (scripts/install-deps installs it)");
        return;
    }
    bool ok = true;
    corvane::bench::timeInTurns(
        state, "oathtool_ms", [&] { ok = runQuietly(oathtool) && ok; }, "corvane_cli_ms",
        [&] { ok = runQuietly(corvane) && ok; });
    if (!ok) {
        state.SkipWithError("a run failed");
    }
}
BENCHMARK(BM_TotpProcessAgainstOathtool)->Unit(benchmark::kMillisecond)->Iterations(200);

}  // namespace
