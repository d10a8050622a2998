#pragma once

#include <map>
#include <string>
#include <vector>

#include "http_server.h"
#include "service.h"

namespace corvane::server {

// Settings of one server process: from a configuration file of "name = value" lines ("#" starts
// a comment), then from "--name value" flags, which win. See deploy/corvane-server.conf.
class ServerConfig {
  public:
    // Reads the file (StateError when it cannot, FormatError for a line that is no setting).
    void readFile(const std::string& path);
    // Takes "--name value" pairs; "--config FILE" reads that file first. FormatError for an
    // unknown name or a flag without a value.
    void readFlags(const std::vector<std::string>& flags);

    // The text of a setting, or `fallback`.
    std::string text(const std::string& name, const std::string& fallback = {}) const;
    // A whole number setting; FormatError when it is not one.
    long long number(const std::string& name, long long fallback) const;

    // The listening settings.
    ListenOptions listenOptions() const;
    // The service settings (reads the directory key file when one is named).
    ServiceOptions serviceOptions() const;
    // "sqlite:PATH" or "postgresql:CONNINFO".
    std::string database() const { return text("database", "sqlite:corvane-server.db"); }

  private:
    void set(const std::string& name, const std::string& value);
    std::map<std::string, std::string> values_;
};

// The 32-byte Ed25519 seed in a key file written by `keygen` (64 hex digits).
SecretBytes readSeedFile(const std::string& path);

}  // namespace corvane::server
