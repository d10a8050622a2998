// corvane-server: the self-hosted service behind the program's backups, device-link relay,
// relying-party directory and updates.
#include <chrono>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "core/error.h"
#include "http_server.h"
#include "operator_tools.h"
#include "server_config.h"
#include "storage_factory.h"

namespace {

using namespace corvane;
using namespace corvane::server;

// Printed for any command line that is missing pieces or not recognized; the program then exits
// with status 2.
constexpr const char* kUsage = R"(usage:
  corvane-server serve [--config FILE] [--NAME VALUE ...]
      Serves until SIGINT or SIGTERM; running requests are finished first. Settings as in the
      configuration file (deploy/corvane-server.conf), flags win.
  corvane-server keygen PATH
      Writes a directory signing key: PATH (owner-only) and PATH.pub; prints the public key as
      the 64 hex digits a program build takes as CORVANE_DIRECTORY_VERIFICATION_KEY.
  corvane-server release add PACKAGE --version V --build N --label L
      [--changelog-file F] [--platform MEMBER] (--downloads DIR | --config FILE)
      Copies the package into the downloads folder and writes its manifest member.
)";

// Wall-clock Unix seconds. Service receives the function itself, so it reads the clock whenever it
// needs the time, while addRelease receives one value for publishedAt.
std::int64_t nowSeconds() {
    return std::chrono::duration_cast<std::chrono::seconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// Declaration order matters here: the server is destroyed first, and its destructor stops and
// joins, before the service and then the storage it uses go away.
int serve(const std::vector<std::string>& flags) {
    ServerConfig config;
    config.readFlags(flags);
    auto storage = openStorage(config.database());
    Service service(*storage, config.serviceOptions(), nowSeconds);
    HttpServer server(service, config.listenOptions(), std::cout);
    server.start();
    // Signal handling is armed after start; wait then blocks until SIGINT or SIGTERM has stopped
    // the server and its requests are answered.
    server.stopOnSignals();
    std::cerr << "corvane-server: listening on " << config.listenOptions().address << ":"
              << server.port() << "\n";
    server.wait();
    std::cerr << "corvane-server: stopped\n";
    return 0;
}

// Everything after "add PACKAGE" is read as name and value pairs. A repeated option overrides the
// earlier value, except --changelog-file, whose lines are appended.
int release(const std::vector<std::string>& args) {
    if (args.size() < 2 || args[0] != "add") {
        std::cerr << kUsage;
        return 2;
    }
    ReleaseInput input;
    input.package = args[1];
    std::string downloads;
    ServerConfig config;
    bool haveBuild = false;
    for (std::size_t i = 2; i < args.size(); i += 2) {
        if (i + 1 >= args.size()) {
            throw FormatError("Expected a value after " + args[i]);
        }
        const std::string& name = args[i];
        const std::string& value = args[i + 1];
        if (name == "--version") {
            input.version = value;
        } else if (name == "--build") {
            // A non-numeric value makes stoll throw, which main reports with exit status 1;
            // leading digits are accepted, so "12abc" becomes 12.
            input.buildNumber = std::stoll(value);
            haveBuild = true;
        } else if (name == "--label") {
            input.label = value;
        } else if (name == "--platform") {
            input.platform = value;
        } else if (name == "--downloads") {
            downloads = value;
        } else if (name == "--config") {
            // The configuration is only consulted below, when no --downloads was given, so the
            // order of the two options does not matter.
            config.readFile(value);
        } else if (name == "--changelog-file") {
            std::ifstream in(value);
            if (!in) {
                throw StateError("Cannot read " + value);
            }
            // Blank lines are skipped; each remaining line becomes one changelog entry.
            for (std::string line; std::getline(in, line);) {
                if (!line.empty()) {
                    input.changelog.push_back(line);
                }
            }
        } else {
            throw FormatError("Unknown option " + name);
        }
    }
    if (downloads.empty()) {
        downloads = config.text("downloads");
    }
    // Version, build, label and a downloads folder are all required; addRelease applies its own
    // checks on top of these.
    if (input.version.empty() || !haveBuild || input.label.empty() || downloads.empty()) {
        std::cerr << kUsage;
        return 2;
    }
    std::cout << dumpIndented(addRelease(downloads, input, nowSeconds())) << "\n";
    return 0;
}

}  // namespace

// Exits with 0 on success, 2 on a usage error, and 1 when any command throws.
int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    try {
        if (args.empty()) {
            std::cerr << kUsage;
            return 2;
        }
        const std::vector<std::string> rest(args.begin() + 1, args.end());
        if (args[0] == "serve") {
            return serve(rest);
        }
        // keygen takes exactly one argument; any other count falls through to the usage text.
        if (args[0] == "keygen" && rest.size() == 1) {
            std::cout << writeKeyPair(rest[0]) << "\n";
            return 0;
        }
        if (args[0] == "release") {
            return release(rest);
        }
        std::cerr << kUsage;
        return 2;
    } catch (const corvane::CorvaneError& error) {
        std::cerr << "corvane-server: " << error.textForm() << "\n";
    } catch (const std::exception& error) {
        std::cerr << "corvane-server: " << error.what() << "\n";
    }
    return 1;
}
