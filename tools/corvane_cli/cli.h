#pragma once

#include <cstdint>
#include <functional>
#include <iosfwd>
#include <limits>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/clock.h"

namespace corvane::cli {

// Exit statuses of the command-line companion.
enum ExitStatus { kSuccess = 0, kNotFound = 1, kFailure = 2 };

// The standard streams a command talks to (tests pass string streams).
struct Streams {
    std::istream& in;
    std::ostream& out;
    std::ostream& err;
};

// A command's arguments split into positional words, "--name value" options and "--flag"s.
// Every subcommand parses its arguments through this one class.
class Arguments {
  public:
    // Splits `words`; `valued` names the options that take a value, `flags` those that do not.
    // An unknown option or an option without its value fails with an ArgumentError.
    Arguments(const std::vector<std::string>& words, const std::set<std::string>& valued,
              const std::set<std::string>& flags);
    // Positional words, in order.
    const std::vector<std::string>& positional() const { return positional_; }
    // The positional word at `index`; ArgumentError naming `what` when missing.
    const std::string& positional(std::size_t index, const char* what) const;
    // Fails with an ArgumentError when more than `count` positional words were given.
    void expectAtMost(std::size_t count) const;
    // The value of an option, if given.
    std::optional<std::string> option(const std::string& name) const;
    // The value of an option, ArgumentError when absent.
    std::string requireOption(const std::string& name) const;
    // The value of an integer option, `fallback` when absent; ArgumentError when the value is not
    // a decimal integer from `minimum` to `maximum`.
    std::int64_t integerOption(
        const std::string& name, std::int64_t fallback,
        std::int64_t minimum = std::numeric_limits<std::int64_t>::min(),
        std::int64_t maximum = std::numeric_limits<std::int64_t>::max()) const;
    // Whether a flag was given.
    bool flag(const std::string& name) const { return flags_.count(name) != 0; }

  private:
    std::vector<std::string> positional_;
    std::map<std::string, std::string> options_;
    std::set<std::string> flags_;
};

// A clock standing at one instant, for commands that take --at.
class FixedInstantClock final : public Clock {
  public:
    explicit FixedInstantClock(Instant instant) : instant_(instant) {}
    Instant now() const override { return instant_; }

  private:
    Instant instant_;
};

// The instant of the --at option (Unix seconds), or the system clock's now when it is absent.
Instant instantOption(const Arguments& args);

// A subcommand: gets the words after its name and returns the exit status.
using Command = std::function<int(const std::vector<std::string>& words, Streams& streams)>;

// One entry of the command table.
struct CommandEntry {
    std::string name;   // first word on the command line ("totp", "export", "code", …)
    std::string usage;  // one usage line for the help text
    Command run;        // the implementation
};

// Where a subcommand runs: in the companion's own small process, or in one of the two helper
// programs beside it (so that computing a code loads no Qt, and only the image commands load
// Qt Gui).
enum class CommandHome { companion, textHelper, imageHelper };

// The name, help line and home of one subcommand.
struct CommandUsage {
    const char* name;
    const char* usage;
    CommandHome home;
};

// Every subcommand, in the order of the help text.
const std::vector<CommandUsage>& commandUsages();
// The help line of the named subcommand (empty for an unknown name).
std::string usageOf(const std::string& name);

// Runs the words after the program name against `table`: the named command, or the help text for
// "help", "--help" and "-h" (every command's line, whichever table runs). Failures print their
// error text form on the error stream and give status 2.
int runCommands(const std::vector<std::string>& words, Streams& streams,
                const std::vector<CommandEntry>& table);
// runCommands over every subcommand in this process (the tests run the companion this way).
int runCli(const std::vector<std::string>& words, Streams& streams);
// A whole companion process: guards the standard streams and the process (no core dumps, no
// image-size override), runs `table`, and reports lost output.
int runProcess(int argc, char** argv, const std::vector<CommandEntry>& table);

// Whether standard output took everything written to it: flushes it and returns `status`, or
// prints "Bad state: Cannot write the output: …" on `err` and returns kFailure when output was
// lost (a full disk, a closed stream).
int checkedExit(int status, std::ostream& err);

// The subcommands, one per source file.
CommandEntry totpCommand();
CommandEntry exportCommand();
CommandEntry packetCommand();
CommandEntry codeCommand();
CommandEntry directoryCommand();
CommandEntry signinCommand();
CommandEntry updateCommand();

}  // namespace corvane::cli
