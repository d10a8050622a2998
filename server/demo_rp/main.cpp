// corvane-demo-rp: a small relying party that offers "Sign in with Corvane". It enrolls accounts
// by a circle and signs browsers in when the program approves their sign-in circle.
#include <chrono>
#include <iostream>
#include <string>
#include <vector>

#include "core/error.h"
#include "demo_relying_party.h"
#include "deployment/deployment_settings.h"
#include "http_server.h"

namespace {

using namespace corvane;

// Printed when no command is given or the command is unknown, and main then exits with 2.
constexpr const char* kUsage = R"(usage:
  corvane-demo-rp serve [--NAME VALUE ...]
      Serves the demo page and the sign-in channel until SIGINT or SIGTERM. Settings:
        --origin URL        the party's https origin as the directory publishes it
                            (default https://demo. and the build's trusted domain)
        --party-id N        the id in the relying-party directory (default 3)
        --name TEXT         display name (default "Corvane Demo")
        --issuer TEXT       issuer of the enrolled accounts (default "Corvane Demo")
        --address A --port P        where to listen (default 127.0.0.1:8444)
        --certificate PEM --key PEM TLS; without them plain HTTP on loopback only
  corvane-demo-rp directory-row [--origin URL --party-id N --name TEXT --issuer TEXT]
      Prints the party's row for corvane-server's directory rows file.
)";

// Current Unix time in whole seconds from the system clock; main hands it to the party as its
// clock.
std::int64_t nowSeconds() {
    return std::chrono::duration_cast<std::chrono::seconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

struct Options {
    demo::DemoPartySettings party;
    server::ListenOptions listen;
};

// Reads arguments as name/value pairs, so an odd count throws at the last name; for example
// "--port 9000 --name" fails at "--name". The origin default is built from the trusted domain
// before the loop so that "--origin" can replace it. std::stoi throws std::exception subclasses on
// non-numbers, and main reports these.
Options readOptions(const std::vector<std::string>& args) {
    Options options;
    options.party.origin = "https://demo." + std::string(deployment::kTrustedDomain);
    options.listen.port = 8444;
    for (std::size_t i = 0; i < args.size(); i += 2) {
        if (i + 1 >= args.size()) {
            throw FormatError("Expected a value after " + args[i]);
        }
        const std::string& name = args[i];
        const std::string& value = args[i + 1];
        if (name == "--origin") {
            options.party.origin = value;
        } else if (name == "--party-id") {
            options.party.partyId = std::stoi(value);
        } else if (name == "--name") {
            options.party.name = value;
        } else if (name == "--issuer") {
            options.party.accountIssuer = value;
        } else if (name == "--address") {
            options.listen.address = value;
        } else if (name == "--port") {
            options.listen.port = static_cast<std::uint16_t>(std::stoi(value));
        } else if (name == "--certificate") {
            options.listen.certificateFile = value;
        } else if (name == "--key") {
            options.listen.keyFile = value;
        } else {
            throw FormatError("Unknown option " + name);
        }
    }
    // The party id must fit the single byte that sign-in packets and challenges carry.
    if (options.party.partyId < 1 || options.party.partyId > 255) {
        throw FormatError("--party-id must lie in 1 to 255");
    }
    return options;
}

}  // namespace

// Exits with 0 on success, 2 on a usage error and 1 on any thrown error.
int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    try {
        if (args.empty()) {
            std::cerr << kUsage;
            return 2;
        }
        // Options are read before the command is checked, so an unknown command with a bad option
        // reports the option error and exits 1 rather than printing the usage.
        const Options options = readOptions({args.begin() + 1, args.end()});
        demo::DemoRelyingParty party(options.party, nowSeconds);
        if (args[0] == "directory-row") {
            std::cout << party.directoryRow() << "\n";
            return 0;
        }
        if (args[0] != "serve") {
            std::cerr << kUsage;
            return 2;
        }
        // Works on a copy so the server name is added without changing the parsed options.
        server::ListenOptions listen = options.listen;
        listen.serverName = "corvane-demo-rp";
        server::HttpServer http(party, listen, std::cout);
        http.start();
        http.stopOnSignals();
        std::cerr << "corvane-demo-rp: " << options.party.origin << " listening on "
                  << options.listen.address << ":" << http.port() << "\n";
        http.wait();
        std::cerr << "corvane-demo-rp: stopped\n";
        return 0;
    } catch (const CorvaneError& error) {
        std::cerr << "corvane-demo-rp: " << error.textForm() << "\n";
    } catch (const std::exception& error) {
        std::cerr << "corvane-demo-rp: " << error.what() << "\n";
    }
    return 1;
}
