// Load on real corvane-server processes over loopback HTTP: each client keeps one connection
// and, on a vault of its own, reads the backup and writes it back at the revision it read.
// Reported: requests per second over all clients, and the median and 99th-percentile latency.
#include <benchmark/benchmark.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <chrono>
#include <thread>

#include "core/json.h"
#include "server/raw_http.h"
#include "server/storage_backends.h"

// Declared here so posix_spawn can hand the benchmark's own environment to each server process.
extern char** environ;

namespace {

namespace beast = boost::beast;
namespace http = beast::http;
using Clock = std::chrono::steady_clock;

// Each client sends one creating PUT and then kRoundsPerClient GET and PUT pairs, so one iteration
// sends 16 × (1 + 2 × 150) = 4816 requests.
constexpr int kClients = 16;
constexpr int kRoundsPerClient = 150;  // each round is a read and a write

// Binding to port 0 on loopback lets the operating system choose an unused port; the acceptor
// closes when the function returns, leaving that port for the server to bind.
std::uint16_t freePort() {
    boost::asio::io_context context;
    boost::asio::ip::tcp::acceptor acceptor(context,
                                            {boost::asio::ip::make_address("127.0.0.1"), 0});
    return acceptor.local_endpoint().port();
}

// One corvane-server process, stopped with SIGTERM at the end.
class ServerProcess {
  public:
    // The constructor returns only once GET /health answers 200, polling every 50 ms. A throwing
    // request is retried until more than 200 attempts (about 10 s) have failed, and then it is
    // rethrown.
    ServerProcess(const std::string& database, std::uint16_t port) : port_(port) {
        const std::string portText = std::to_string(port);
        std::vector<std::string> args = {CORVANE_SERVER_BINARY,
                                         "serve",
                                         "--address",
                                         "127.0.0.1",
                                         "--port",
                                         portText,
                                         "--database",
                                         database,
                                         "--threads",
                                         "2",
                                         "--rate-limit-per-minute",
                                         "0"};
        // These pointers point into the strings in args, which stay alive until posix_spawn
        // returns; the trailing nullptr ends the argument list.
        std::vector<char*> argv;
        for (auto& arg : args) {
            argv.push_back(arg.data());
        }
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // Descriptors 1 and 2 of the child are opened on /dev/null, so the server's stdout and
        // stderr do not mix with the benchmark's report.
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        if (posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ) != 0) {
            throw std::runtime_error("cannot start corvane-server");
        }
        posix_spawn_file_actions_destroy(&actions);
        for (int attempt = 0;; ++attempt) {
            try {
                if (corvane::test::rawRequest(port_, "GET", "/health", {}).status == 200) {
                    return;
                }
            } catch (const std::exception&) {
                if (attempt > 200) {
                    throw;
                }
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    }
    // The destructor waits on the pid after SIGTERM, so the child is reaped before the database
    // folder is removed.
    ~ServerProcess() {
        kill(pid_, SIGTERM);
        int status = 0;
        waitpid(pid_, &status, 0);
    }
    std::uint16_t port() const { return port_; }

  private:
    pid_t pid_ = 0;
    std::uint16_t port_;
};

// A client with one kept-alive connection.
class Client {
  public:
    // Each Client owns its own io_context and connects synchronously, so one thread can use it
    // without sharing anything with other clients.
    explicit Client(std::uint16_t port) : stream_(context_) {
        stream_.connect({boost::asio::ip::make_address("127.0.0.1"), port});
    }
    // Sends one synchronous HTTP/1.1 request (11 is version 1.1) and reads the reply on the same
    // kept-alive stream. The bearer token and the vault header both come from the vault name.
    // If-Match is set only when ifMatch is non-empty, and the body and its length only when body
    // is non-empty. buffer_ outlives the call, so bytes read beyond one response are kept for the
    // next read.
    http::response<http::string_body> send(http::verb verb, const std::string& vault,
                                           const std::string& ifMatch, const std::string& body) {
        http::request<http::string_body> request(verb, "/api/corvane/backups", 11);
        request.set(http::field::host, "corvane.bench");
        request.set(http::field::authorization, "Bearer bench-token-" + vault);
        request.set("X-Corvane-Vault-Id", vault);
        if (!ifMatch.empty()) {
            request.set(http::field::if_match, ifMatch);
        }
        if (!body.empty()) {
            request.body() = body;
            request.prepare_payload();
        }
        http::write(stream_, request);
        http::response<http::string_body> response;
        http::read(stream_, buffer_, response);
        return response;
    }

  private:
    boost::asio::io_context context_;
    beast::tcp_stream stream_;
    beast::flat_buffer buffer_;
};

// An empty database string means the backend cannot be used here, and the benchmark is skipped.
// All `processes` servers share that one database.
void runLoad(benchmark::State& state, const std::string& backend, int processes) {
    corvane::test::TempFolder folder;
    const std::string database =
        corvane::test::StorageBackends::instance().database(backend, folder.path());
    if (database.empty()) {
        state.SkipWithError((backend + " is not available").c_str());
        return;
    }
    std::vector<std::unique_ptr<ServerProcess>> servers;
    for (int i = 0; i < processes; ++i) {
        servers.push_back(std::make_unique<ServerProcess>(database, freePort()));
    }
    const std::string blob = R"({"encryptedBlob":")" + std::string(4096, 'A') + R"("})";
    // Each thread writes only latencies[c], so the vectors need no lock. Failures are counted in
    // an atomic shared by all threads.
    for (auto _ : state) {
        std::vector<std::vector<double>> latencies(kClients);
        std::atomic<int> failures{0};
        const auto started = Clock::now();
        std::vector<std::thread> clients;
        for (int c = 0; c < kClients; ++c) {
            clients.emplace_back([&, c] {
                // Clients are spread round-robin: with 2 processes, even-numbered clients use the
                // first server and odd-numbered ones the second.
                Client client(servers[c % servers.size()]->port());
                const std::string vault = "bench-" + std::to_string(c);
                const auto timed = [&](auto&& call) {
                    const auto begin = Clock::now();
                    auto response = call();
                    latencies[c].push_back(
                        std::chrono::duration<double, std::milli>(Clock::now() - begin).count());
                    return response;
                };
                // If-Match "*" asks to create the vault. The revision set from its 201 is replaced
                // by the first round's read.
                auto created =
                    timed([&] { return client.send(http::verb::put, vault, "*", blob); });
                std::int64_t revision = created.result_int() == 201 ? 1 : 0;
                for (int round = 0; round < kRoundsPerClient; ++round) {
                    auto read = timed([&] { return client.send(http::verb::get, vault, "", ""); });
                    // The PUT sends back the revision just read as a quoted tag. For example,
                    // revision 7 becomes the If-Match value "7" with its quotes. Any status other
                    // than 200 counts as a failure.
                    revision = corvane::parseJson(read.body()).at("revision").get<std::int64_t>();
                    std::string tag =
                        "\"";  // built in steps: GCC 12 warns wrongly on a + b + c here
                    tag += std::to_string(revision);
                    tag += '"';
                    auto written =
                        timed([&] { return client.send(http::verb::put, vault, tag, blob); });
                    if (written.result_int() != 200) {
                        ++failures;
                    }
                }
            });
        }
        for (auto& client : clients) {
            client.join();
        }
        // This span runs from before the first thread starts until the last join, so it includes
        // connecting and the creating PUTs.
        const double seconds = std::chrono::duration<double>(Clock::now() - started).count();
        std::vector<double> all;
        for (const auto& list : latencies) {
            all.insert(all.end(), list.begin(), list.end());
        }
        // The latencies are sorted to take percentiles by index. With 4816 entries, p50 is entry
        // 2408 and p99 is entry 4816 × 99 / 100 = 4767.
        std::sort(all.begin(), all.end());
        // UseManualTime makes this wall time the reported iteration time, instead of the timer
        // around the loop.
        state.SetIterationTime(seconds);
        state.counters["requests"] = static_cast<double>(all.size());
        state.counters["req_per_s"] = static_cast<double>(all.size()) / seconds;
        state.counters["p50_ms"] = all[all.size() / 2];
        state.counters["p99_ms"] = all[all.size() * 99 / 100];
        state.counters["failed"] = failures.load();
    }
}

}  // namespace

// One iteration per configuration, because each iteration already sends several thousand requests
// through freshly started servers.
BENCHMARK_CAPTURE(runLoad, sqlite_1_process, std::string("sqlite"), 1)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(runLoad, sqlite_2_processes, std::string("sqlite"), 2)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(runLoad, postgresql_2_processes, std::string("postgresql"), 2)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
