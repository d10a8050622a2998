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
#include "core/user_files.h"
#include "security/secret_bytes.h"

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

// Runs the companion on the words after the program name. Failures print their error text form
// on the error stream and give status 2.
int runCli(const std::vector<std::string>& words, Streams& streams);

// Reads a passphrase from a file, or from the input stream when `path` is "-": the first line
// without its line break, at most 64 KiB. ArgumentError when it is not UTF-8 text or holds a NUL
// (no program could ever type it to open what it sealed).
SecretBytes readPassphrase(const std::string& path, std::istream& in);
// The passphrase's bytes as text, for the export operations (no copy is made).
inline std::string_view passphraseText(const SecretBytes& passphrase) {
    return {reinterpret_cast<const char*>(passphrase.data()), passphrase.size()};
}
// Whether standard output took everything written to it: flushes it and returns `status`, or
// prints "Bad state: Cannot write the output: …" on `err` and returns kFailure when output was
// lost (a full disk, a closed stream).
int checkedExit(int status, std::ostream& err);
// Reads a whole regular file of the given kind (see readUserFile); StateError when it cannot be
// read, is not a regular file or is over the kind's size cap.
std::string readFileBytes(const std::string& path, UserFileKind kind = UserFileKind::vaultData);
// Writes bytes to the file the user named, owner-only and crash-safe (see writeUserFile).
void writeFileBytes(const std::string& path, const std::string& bytes);

// The subcommands, one per source file.
CommandEntry totpCommand();
CommandEntry exportCommand();
CommandEntry packetCommand();
CommandEntry codeCommand();
CommandEntry directoryCommand();
CommandEntry signinCommand();
CommandEntry updateCommand();

}  // namespace corvane::cli
