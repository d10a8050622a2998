/*
 * Collects settings into one name-to-text map from a file and from command-line flags, rejecting
 * any name outside a fixed list, and converts them on demand into listening and service options.
 * Later values overwrite earlier ones, and readFlags reads configuration files before applying the
 * other flags, so flags win. Numbers are parsed only when read, so a bad number surfaces from
 * number, listenOptions or serviceOptions rather than while reading.
 */
#include "server_config.h"

#include <fstream>
#include <set>
#include <sstream>

#include "core/error.h"

namespace corvane::server {

namespace {

// The list has no "config" entry; readFlags handles "--config" itself.
const std::set<std::string>& knownNames() {
    static const std::set<std::string> names = {"address",
                                                "port",
                                                "certificate",
                                                "key",
                                                "database",
                                                "threads",
                                                "max-connections",
                                                "request-timeout-seconds",
                                                "write-timeout-seconds",
                                                "rate-limit-per-minute",
                                                "max-backup-bytes",
                                                "max-transfer-bytes",
                                                "directory-rows",
                                                "directory-key",
                                                "downloads"};
    return names;
}

// Strips spaces, tabs and carriage returns, so files with CRLF line ends parse the same.
std::string trim(const std::string& text) {
    const auto first = text.find_first_not_of(" \t\r");
    if (first == std::string::npos) {
        return {};
    }
    const auto last = text.find_last_not_of(" \t\r");
    return text.substr(first, last - first + 1);
}

}  // namespace

void ServerConfig::set(const std::string& name, const std::string& value) {
    if (!knownNames().contains(name)) {
        throw FormatError("Unknown setting: " + name);
    }
    values_[name] = value;
}

void ServerConfig::readFile(const std::string& path) {
    std::ifstream in(path);
    if (!in) {
        throw StateError("Cannot read the configuration file " + path);
    }
    std::string line;
    int number = 0;
    while (std::getline(in, line)) {
        ++number;
        // Everything from the first '#' is dropped, so no value can contain '#'; "port = 8443 #
        // tls" becomes name "port" and value "8443".
        const std::string content = trim(line.substr(0, line.find('#')));
        if (content.empty()) {
            continue;
        }
        // The split is at the first '=', so a value may itself contain '='; a repeated name keeps
        // its last value.
        const auto equals = content.find('=');
        if (equals == std::string::npos) {
            throw FormatError(path + ":" + std::to_string(number) + ": expected name = value");
        }
        set(trim(content.substr(0, equals)), trim(content.substr(equals + 1)));
    }
}

void ServerConfig::readFlags(const std::vector<std::string>& flags) {
    // The first pass checks every pair and reads each configuration file; the second applies the
    // remaining flags, so "--port 9000 --config a.conf" still ends with port 9000. A value
    // starting with "--" is taken as is, because the index always moves by two.
    for (std::size_t i = 0; i < flags.size(); i += 2) {
        if (!flags[i].starts_with("--") || i + 1 >= flags.size()) {
            throw FormatError("Expected --name value, got " + flags[i]);
        }
        if (flags[i] == "--config") {
            readFile(flags[i + 1]);
        }
    }
    for (std::size_t i = 0; i < flags.size(); i += 2) {
        if (flags[i] != "--config") {
            set(flags[i].substr(2), flags[i + 1]);
        }
    }
}

std::string ServerConfig::text(const std::string& name, const std::string& fallback) const {
    const auto it = values_.find(name);
    return it == values_.end() ? fallback : it->second;
}

long long ServerConfig::number(const std::string& name, long long fallback) const {
    const auto it = values_.find(name);
    if (it == values_.end()) {
        return fallback;
    }
    std::size_t used = 0;
    long long value = 0;
    try {
        // stoll's exceptions for non-numbers and out-of-range text leave used at 0, so both become
        // FormatError; "8443x" fails because 4 of its 5 characters were used, and negative numbers
        // are refused.
        value = std::stoll(it->second, &used);
    } catch (const std::exception&) {
        used = 0;
    }
    if (used == 0 || used != it->second.size() || value < 0) {
        throw FormatError(name + " must be a whole number");
    }
    return value;
}

// Each fallback is the ListenOptions default, so an unset name keeps that default; certificate and
// key fall back to empty text.
ListenOptions ServerConfig::listenOptions() const {
    ListenOptions options;
    options.address = text("address", options.address);
    options.port = static_cast<std::uint16_t>(number("port", options.port));
    options.certificateFile = text("certificate");
    options.keyFile = text("key");
    options.threads = static_cast<int>(number("threads", options.threads));
    options.maxConnections = static_cast<std::size_t>(
        number("max-connections", static_cast<long long>(options.maxConnections)));
    options.requestTimeout = std::chrono::seconds(
        number("request-timeout-seconds",
               std::chrono::duration_cast<std::chrono::seconds>(options.requestTimeout).count()));
    options.writeTimeout = std::chrono::seconds(
        number("write-timeout-seconds",
               std::chrono::duration_cast<std::chrono::seconds>(options.writeTimeout).count()));
    return options;
}

ServiceOptions ServerConfig::serviceOptions() const {
    ServiceOptions options;
    options.directoryRowsFile = text("directory-rows");
    // The key file is read only when directory-key is set and non-empty, so its read and format
    // errors surface here.
    if (const std::string keyFile = text("directory-key"); !keyFile.empty()) {
        options.directorySeed = readSeedFile(keyFile);
    }
    options.downloadsDir = text("downloads");
    options.rateLimitPerMinute = number("rate-limit-per-minute", options.rateLimitPerMinute);
    options.maxBackupBytes = static_cast<std::size_t>(
        number("max-backup-bytes", static_cast<long long>(options.maxBackupBytes)));
    options.maxTransferBytes = static_cast<std::size_t>(
        number("max-transfer-bytes", static_cast<long long>(options.maxTransferBytes)));
    return options;
}

SecretBytes readSeedFile(const std::string& path) {
    std::ifstream in(path);
    std::string hex;
    // Only the first whitespace-separated word of the file is read.
    if (!in || !(in >> hex)) {
        throw StateError("Cannot read the key file " + path);
    }
    Bytes seed = fromHex(hex);
    if (seed.size() != 32) {
        throw FormatError("The key file " + path + " must hold 64 hexadecimal digits");
    }
    // The secret is built from seed, then the plain copies in seed and hex are wiped before
    // returning.
    SecretBytes secret(seed);
    wipeSecret(seed);
    wipeSecret(hex);
    return secret;
}

}  // namespace corvane::server
