/*
 * Splits command-line words into positional words, valued options and flags, keeps the help table
 * of every subcommand, and sends a command line to one entry of a command table. Each command's
 * run function builds an Arguments from its words and reads positional words and options through
 * it, and each lookup fails with an ArgumentError. runCommands catches any std::exception a
 * command throws, prints its error text form and turns it into kFailure. checkedExit runs after
 * the command, so output lost while flushing standard output still changes the exit status.
 */
#include "cli.h"

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <sstream>

#include "core/error.h"
#include "core/error_message.h"

namespace corvane::cli {
namespace {

// Lists every entry of commandUsages rather than the table being run, so each helper program's
// help shows all subcommands.
void printUsage(std::ostream& out) {
    out << "usage:\n";
    for (const CommandUsage& entry : commandUsages()) {
        out << "  corvane-cli " << entry.usage << "\n";
    }
}

}  // namespace

// Words are read left to right, and a valued option takes the next word whatever it looks like, so
// "-o --size" gives o the value "--size". A bare "--", "-" or any other single-dash word is
// positional, and a repeated valued option keeps its last value.
Arguments::Arguments(const std::vector<std::string>& words, const std::set<std::string>& valued,
                     const std::set<std::string>& flags) {
    for (std::size_t i = 0; i < words.size(); ++i) {
        const std::string& word = words[i];
        if (word.size() > 2 && word.starts_with("--")) {
            const std::string name = word.substr(2);
            if (flags.count(name) != 0) {
                flags_.insert(name);
            } else if (valued.count(name) != 0) {
                // Checked before ++i, so a valued option given as the last word fails instead of
                // reading past the end.
                if (i + 1 >= words.size()) {
                    throw ArgumentError("Option --" + name + " needs a value");
                }
                options_[name] = words[++i];
            } else {
                throw ArgumentError("Unknown option --" + name);
            }
        } else if (word == "-o" && valued.count("o") != 0) {
            if (i + 1 >= words.size()) {
                throw ArgumentError("Option -o needs a value");
            }
            options_["o"] = words[++i];
        } else {
            positional_.push_back(word);
        }
    }
}

const std::string& Arguments::positional(std::size_t index, const char* what) const {
    if (index >= positional_.size()) {
        throw ArgumentError(std::string("Missing ") + what);
    }
    return positional_[index];
}

// With count 1 and the positional words a and b, the error names b, the first word past the
// allowed count.
void Arguments::expectAtMost(std::size_t count) const {
    if (positional_.size() > count) {
        throw ArgumentError("Unexpected argument: " + positional_[count]);
    }
}

std::optional<std::string> Arguments::option(const std::string& name) const {
    const auto it = options_.find(name);
    if (it == options_.end()) {
        return std::nullopt;
    }
    return it->second;
}

std::string Arguments::requireOption(const std::string& name) const {
    if (auto value = option(name)) {
        return *value;
    }
    // -o is named in its single-dash form, the way it is typed; every other option is named with
    // two dashes.
    throw ArgumentError("Missing option " + std::string(name == "o" ? "-o" : "--" + name));
}

std::int64_t Arguments::integerOption(const std::string& name, std::int64_t fallback,
                                      std::int64_t minimum, std::int64_t maximum) const {
    const std::optional<std::string> text = option(name);
    if (!text) {
        return fallback;
    }
    std::int64_t value = 0;
    // from_chars takes an optional leading minus but no plus sign or spaces, and it reports a
    // value outside the int64 range as an error.
    const auto [end, error] = std::from_chars(text->data(), text->data() + text->size(), value);
    const bool bounded = minimum != std::numeric_limits<std::int64_t>::min() ||
                         maximum != std::numeric_limits<std::int64_t>::max();
    // The end check rejects trailing text, so "12x" fails even though "12" parsed.
    if (error != std::errc() || end != text->data() + text->size() || value < minimum ||
        value > maximum) {
        // The range appears only when a bound differs from the int64 limits: --size 0 with bounds
        // 1 and 10000 gives "--size must be an integer from 1 to 10000: 0".
        const std::string range =
            bounded ? " from " + std::to_string(minimum) + " to " + std::to_string(maximum) : "";
        throw ArgumentError("--" + name + " must be an integer" + range + ": " + *text);
    }
    return value;
}

Instant instantOption(const Arguments& args) {
    // Without --at, the system clock's current time is used. Otherwise the value must lie within
    // plus or minus kLargestEpochSeconds, and the fallback 0 is never returned because the option
    // is present.
    if (!args.option("at")) {
        return SystemClock::instance().now();
    }
    return instantFromEpochSeconds(
        args.integerOption("at", 0, -kLargestEpochSeconds, kLargestEpochSeconds));
}

const std::vector<CommandUsage>& commandUsages() {
    // Built once, on the first call. Its order is the order of the help text, and its home field
    // decides which program runs each command.
    static const std::vector<CommandUsage> usages = {
        {"totp",
         "totp --secret BASE32 [--algorithm SHA1|SHA256|SHA512] [--digits N] [--period SECONDS] "
         "[--at UNIX_SECONDS]",
         CommandHome::companion},
        {"export",
         "export open FILE --passphrase-file PATH|-   |   export seal VAULT_JSON "
         "--passphrase-file PATH|- -o OUT",
         CommandHome::textHelper},
        {"packet", "packet describe TEXT [--at UNIX_SECONDS]", CommandHome::textHelper},
        {"code", "code encode HEX -o OUT.png [--size N] | code decode IMAGE [--diagnostics]",
         CommandHome::imageHelper},
        {"directory",
         "directory verify FILE --key HEX64 [--at UNIX_SECONDS] [--trusted-domain DOMAIN] | "
         "directory canonical FILE",
         CommandHome::textHelper},
        {"signin",
         "signin challenge TEXT --origin URL --label LABEL --code DIGITS --counter N "
         "[--at UNIX_SECONDS]",
         CommandHome::textHelper},
        {"update",
         "update manifest FILE [--installed-version V --installed-build N] "
         "[--platform windows|linux] | update compare A B",
         CommandHome::textHelper},
    };
    return usages;
}

std::string usageOf(const std::string& name) {
    for (const CommandUsage& entry : commandUsages()) {
        // A linear search by name; an unknown name gives an empty line, not an error.
        if (name == entry.name) {
            return entry.usage;
        }
    }
    return {};
}

int runCommands(const std::vector<std::string>& words, Streams& streams,
                const std::vector<CommandEntry>& table) {
    // No words at all counts as misuse, so the help goes to the error stream with kFailure. An
    // explicit help word prints it on the output stream with kSuccess.
    if (words.empty() || words[0] == "--help" || words[0] == "-h" || words[0] == "help") {
        printUsage(words.empty() ? streams.err : streams.out);
        return words.empty() ? kFailure : kSuccess;
    }
    // The first entry whose name equals the first word runs with the remaining words; a later
    // entry with the same name is never reached.
    for (const CommandEntry& entry : table) {
        if (entry.name != words[0]) {
            continue;
        }
        // Any std::exception from the command, ArgumentError included, ends here as one line on
        // the error stream and kFailure; exceptions not derived from std::exception pass through.
        try {
            return entry.run(std::vector<std::string>(words.begin() + 1, words.end()), streams);
        } catch (const std::exception& error) {
            streams.err << errorTextForm(error) << "\n";
            return kFailure;
        }
    }
    streams.err << "Invalid argument: Unknown command " << words[0] << "\n";
    printUsage(streams.err);
    return kFailure;
}

int checkedExit(int status, std::ostream& err) {
    // Cleared first, so a value read afterwards comes from the two flushes and not from earlier
    // calls.
    errno = 0;
    const bool streamFailed = !std::cout.flush();
    const bool flushFailed = std::fflush(stdout) != 0;
    const int error = errno;
    // Three checks are made: the C++ stream's state, the stdio flush, and stdio's sticky error
    // flag, which also catches a write error recorded earlier in the run.
    if (!streamFailed && !flushFailed && std::ferror(stdout) == 0) {
        return status;
    }
    err << "Bad state: Cannot write the output";
    // The system reason is added only when a flush set errno.
    if (error != 0) {
        err << ": " << std::strerror(error);
    }
    err << "\n";
    return kFailure;
}

}  // namespace corvane::cli
