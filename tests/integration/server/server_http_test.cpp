// corvane-server over plain loopback HTTP: hostile clients, concurrent writers, downloads, the
// rate limit and the graceful stop.
#include <gtest/gtest.h>
#include <sys/socket.h>

#include <atomic>
#include <boost/asio.hpp>
#include <fstream>
#include <set>
#include <thread>

#include "core/json.h"
#include "security/base64.h"
#include "server/raw_http.h"
#include "server/running_server.h"
#include "server/storage_backends.h"

namespace corvane {
namespace {

using boost::asio::ip::tcp;
using test::rawRequest;
using Headers = std::vector<std::pair<std::string, std::string>>;

// Builds the two headers every backup request needs, a bearer token and the vault id. If-Match is
// added only when one is passed, so leaving it out exercises the missing-precondition path.
Headers backupHeaders(const std::string& vault, const std::string& token,
                      std::optional<std::string> ifMatch = std::nullopt) {
    Headers headers = {{"Authorization", "Bearer " + token}, {"X-Corvane-Vault-Id", vault}};
    if (ifMatch) {
        headers.emplace_back("If-Match", *ifMatch);
    }
    return headers;
}

std::string blobBody(const std::string& text) {
    // Wraps the Base64 of the text as the encryptedBlob field, the body shape the backup endpoints
    // take in these tests.
    return R"({"encryptedBlob":")" + toBase64(bytesOf(text)) + R"("})";
}

std::string errorOf(const test::RawAnswer& answer) {
    // Yields "(none)" when the answer's JSON has no error field. The table check below uses this
    // marker to demand that some error text is present when no exact text is expected.
    return parseJson(answer.body).value("error", "(none)");
}

// A raw connection to the server whose reads give up after 30 s, so a server that failed to cut
// a client off fails the test instead of hanging it.
struct RawConnection {
    explicit RawConnection(std::uint16_t port) : socket(context) {
        // Connects to the IPv4 loopback address only.
        socket.connect(tcp::endpoint(boost::asio::ip::make_address("127.0.0.1"), port));
        // A 30 s receive timeout makes a blocked recv fail with EAGAIN or EWOULDBLOCK instead of
        // waiting forever; readToClose turns that into "(still open)".
        timeval limit{30, 0};
        setsockopt(socket.native_handle(), SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    }
    void send(const std::string& text) { boost::asio::write(socket, boost::asio::buffer(text)); }
    // Everything until the server closes; "(still open)" when it did not within the guard.
    std::string readToClose() {
        std::string all;
        char buffer[4096];
        for (;;) {
            // Plain recv on the native handle, so the socket-level timeout applies and a return of
            // zero means the server shut its side.
            const ssize_t got = ::recv(socket.native_handle(), buffer, sizeof buffer, 0);
            if (got > 0) {
                all.append(buffer, static_cast<std::size_t>(got));
                continue;
            }
            // Only a timeout gives the marker. Any other error, such as a reset, returns what was
            // read so far, the same as an orderly close.
            if (got < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
                return "(still open)";
            }
            return all;
        }
    }
    // Declared before the socket, so it is constructed first; the constructor hands it to the
    // socket.
    boost::asio::io_context context;
    tcp::socket socket;
};

server::ServiceOptions smallCaps() {
    server::ServiceOptions options;
    // Both caps are 2048 bytes. A 4000-byte blob becomes 5336 Base64 characters, well past the
    // cap.
    options.maxBackupBytes = 2048;
    options.maxTransferBytes = 2048;
    options.rateLimitPerMinute = 0;
    return options;
}

TEST(ServerHostileClients, OversizedAndMalformedRequestsGetJsonErrors) {
    test::RunningServer server(smallCaps());
    const auto headers = backupHeaders("vault", "token", "*");
    struct Case {
        const char* what;
        test::RawAnswer answer;
        int status;
        std::string error;
    };
    // Every request runs while this vector is built, one after another, before any expectation is
    // checked.
    const std::vector<Case> cases = {
        {"body over the cap",
         rawRequest(server.port(), "PUT", "/api/corvane/backups", headers,
                    blobBody(std::string(4000, 'x'))),
         413, "Request body is too large"},
        {"body under the cap on a small endpoint",
         rawRequest(server.port(), "POST", "/api/corvane/backups/rotate-token", headers,
                    R"({"newToken":")" + std::string(5000, 'n') + R"("})"),
         413, "Request body is too large"},
        {"not JSON", rawRequest(server.port(), "PUT", "/api/corvane/backups", headers, "{oops"),
         400, ""},
        {"not Base64",
         rawRequest(server.port(), "PUT", "/api/corvane/backups", headers,
                    R"({"encryptedBlob":"***"})"),
         400, "Invalid Base64 text"},
        {"no credentials", rawRequest(server.port(), "GET", "/api/corvane/backups", {}), 400,
         "Missing or malformed backup credentials"},
        {"vault id with a slash",
         rawRequest(server.port(), "GET", "/api/corvane/backups", backupHeaders("a/b", "t")), 400,
         "Missing or malformed backup credentials"},
        {"If-Match that is no revision",
         rawRequest(server.port(), "PUT", "/api/corvane/backups",
                    backupHeaders("vault", "token", "W/\"1\""), blobBody("x")),
         409, "The cloud backup changed. Refresh it before trying again."},
        {"no If-Match",
         rawRequest(server.port(), "PUT", "/api/corvane/backups", backupHeaders("vault", "token"),
                    blobBody("x")),
         409, "The cloud backup changed. Refresh it before trying again."},
        {"wrong method", rawRequest(server.port(), "PATCH", "/api/corvane/backups", headers), 405,
         "Method not allowed"},
        {"unknown path", rawRequest(server.port(), "GET", "/api/corvane/other", {}), 404,
         "Not found"},
    };
    // Every answer, 404 and 405 included, must carry no-store and a JSON type; headers are looked
    // up by lowercase name.
    for (const Case& c : cases) {
        EXPECT_EQ(c.answer.status, c.status) << c.what;
        EXPECT_EQ(c.answer.headers.at("cache-control"), "no-store") << c.what;
        EXPECT_EQ(c.answer.headers.at("content-type"), "application/json") << c.what;
        // An empty expected error means any error text will do, as for the parser's own wording on
        // "{oops".
        if (!c.error.empty()) {
            EXPECT_EQ(errorOf(c.answer), c.error) << c.what;
        } else {
            EXPECT_NE(errorOf(c.answer), "(none)") << c.what;
        }
    }

    // A chunked body without a declared length is cut at the cap too.
    RawConnection chunked(server.port());
    // The chunk size 1000 is hex for 4096, the number of bytes that follow, twice the 2048-byte
    // cap. There is no Content-Length for the server to reject up front.
    chunked.send(
        "PUT /api/corvane/backups HTTP/1.1\r\nHost: x\r\nAuthorization: Bearer t\r\n"
        "X-Corvane-Vault-Id: v\r\nIf-Match: *\r\nTransfer-Encoding: chunked\r\n\r\n"
        "1000\r\n" +
        std::string(4096, 'a') + "\r\n");
    // Using readToClose means the server must also drop the connection after the 413, or the
    // "(still open)" marker fails the search.
    EXPECT_NE(chunked.readToClose().find("HTTP/1.1 413"), std::string::npos);

    // A head that is no HTTP at all.
    RawConnection garbage(server.port());
    garbage.send("HELLO THERE\r\n\r\n");
    const std::string answer = garbage.readToClose();
    EXPECT_NE(answer.find("HTTP/1.1 400"), std::string::npos);
    // Even a head the server cannot parse gets the JSON error shape and no-store.
    EXPECT_NE(answer.find(R"({"error":"Malformed request"})"), std::string::npos);
    EXPECT_NE(answer.find("Cache-Control: no-store"), std::string::npos);
}

TEST(ServerHostileClients, SlowClientsAreCutOffWhileOthersAreServed) {
    server::ListenOptions listen;
    // One worker thread has to juggle 16 stalled connections, the trickler and the health checks,
    // so a handler that blocked on a slow peer would starve the rest.
    listen.threads = 1;
    // With a 1 s deadline every stalled client should be gone long before the 30 s read guard.
    listen.requestTimeout = std::chrono::seconds(1);
    test::RunningServer server(smallCaps(), listen);

    // Clients that stop mid-head, stop mid-body, and one that trickles a byte at a time.
    std::vector<std::unique_ptr<RawConnection>> stalled;
    for (int i = 0; i < 16; ++i) {
        stalled.push_back(std::make_unique<RawConnection>(server.port()));
        // Odd connections stop inside a header line; even ones promise 100 body bytes and send 7.
        stalled.back()->send(i % 2 ? "GET /health HTTP/1.1\r\nHost: x\r\nX-Slow"
                                   : "PUT /api/corvane/backups HTTP/1.1\r\nHost: x\r\n"
                                     "Content-Length: 100\r\n\r\n{\"encry");
    }
    RawConnection trickler(server.port());
    std::atomic<bool> trickling{true};
    // The trickler sends a byte every 100 ms, so it is cut off only if the deadline bounds the
    // whole request rather than each quiet gap.
    std::thread trickle([&] {
        const std::string head = "GET /health HTTP/1.1\r\nHost: x\r\nX-Pad: ";
        try {
            trickler.send(head);
            // The loop ends when the flag clears or when send throws because the server closed the
            // socket.
            while (trickling) {
                trickler.send("a");
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
            }
        } catch (const std::exception&) {
            // The server closed the connection.
        }
    });

    // Meanwhile everyone else is answered.
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(rawRequest(server.port(), "GET", "/health", {}).status, 200);
    }
    // Each slow client is closed by its deadline, with nothing answered to a half request.
    for (auto& connection : stalled) {
        // An empty string, rather than the "(still open)" marker, shows an orderly close with no
        // bytes written.
        EXPECT_EQ(connection->readToClose(), "");
    }
    EXPECT_EQ(trickler.readToClose(), "");
    // The flag is cleared and the thread joined before the trickler, which the thread uses by
    // reference, is destroyed at scope end.
    trickling = false;
    trickle.join();
    // The single worker still answers after cutting everyone off.
    EXPECT_EQ(rawRequest(server.port(), "GET", "/health", {}).status, 200);
}

// Two servers on one database, as two processes behind a load balancer would be; writers
// alternate between them.
class SharedDatabaseConcurrency : public ::testing::TestWithParam<std::string> {};

TEST_P(SharedDatabaseConcurrency, WritersOfOneVaultWinOncePerRevisionAndNoneIsLost) {
    test::TempFolder folder;
    const std::string database =
        test::StorageBackends::instance().database(GetParam(), folder.path());
    // An empty database string means the backend cannot be used on this machine, so the case is
    // skipped rather than failed.
    if (database.empty()) {
        GTEST_SKIP() << GetParam() << " is not available here";
    }
    server::ListenOptions listen;
    listen.threads = 2;
    test::RunningServer first(smallCaps(), listen, database);
    test::RunningServer second(smallCaps(), listen, database);
    const std::uint16_t ports[] = {first.port(), second.port()};
    // Creating the vault with If-Match * gives 201 and revision 1, which is why the first accepted
    // update below must be revision 2.
    ASSERT_EQ(rawRequest(ports[0], "PUT", "/api/corvane/backups",
                         backupHeaders("shared", "tok", "*"), blobBody("start"))
                  .status,
              201);
    constexpr int kWriters = 8;
    constexpr int kAttempts = 12;
    std::mutex mutex;
    std::map<std::int64_t, std::string> accepted;  // revision → blob text of its winner
    std::atomic<int> conflicts{0};
    std::atomic<int> others{0};
    std::vector<std::thread> writers;
    for (int w = 0; w < kWriters; ++w) {
        writers.emplace_back([&, w] {
            for (int a = 0; a < kAttempts; ++a) {
                // (w + a) % 2 alternates servers between one writer's attempts and between
                // neighbouring writers, so competing reads and writes go through different server
                // instances.
                const std::uint16_t port = ports[(w + a) % 2];
                const auto read =
                    rawRequest(port, "GET", "/api/corvane/backups", backupHeaders("shared", "tok"));
                const std::int64_t revision =
                    parseJson(read.body).at("revision").get<std::int64_t>();
                const std::string text =
                    "writer " + std::to_string(w) + " try " + std::to_string(a);
                // The If-Match is the revision just read, quoted. If another writer has won since,
                // the server must answer 409.
                const auto put = rawRequest(
                    port, "PUT", "/api/corvane/backups",
                    backupHeaders("shared", "tok", "\"" + std::to_string(revision) + "\""),
                    blobBody(text));
                if (put.status == 200) {
                    const std::int64_t now = parseJson(put.body).at("revision").get<std::int64_t>();
                    std::lock_guard lock(mutex);
                    // A win must advance the revision by exactly one from the one this writer
                    // read.
                    EXPECT_EQ(now, revision + 1);
                    // emplace fails if two writers both won the same revision, which would be a
                    // lost update.
                    EXPECT_TRUE(accepted.emplace(now, text).second) << "revision " << now;
                } else if (put.status == 409) {
                    ++conflicts;
                } else {
                    ++others;
                }
            }
        });
    }
    for (auto& writer : writers) {
        writer.join();
    }
    EXPECT_EQ(others.load(), 0);
    // Each of the 8 × 12 = 96 attempts must end in a win or a conflict.
    EXPECT_EQ(static_cast<int>(accepted.size()) + conflicts.load(), kWriters * kAttempts);
    ASSERT_FALSE(accepted.empty());
    // Accepted revisions are exactly 2, 3, … without a gap, and the last one is what is stored.
    EXPECT_EQ(accepted.begin()->first, 2);
    // Map keys are unique, so a smallest key of 2 and a largest of 1 + size leave no room for a
    // gap: 30 wins must be 2 through 31.
    EXPECT_EQ(accepted.rbegin()->first, 1 + static_cast<std::int64_t>(accepted.size()));
    // Read back through the other server, the stored revision and blob must be those of the last
    // winner.
    const auto final = parseJson(
        rawRequest(ports[1], "GET", "/api/corvane/backups", backupHeaders("shared", "tok")).body);
    EXPECT_EQ(final.at("revision").get<std::int64_t>(), accepted.rbegin()->first);
    EXPECT_EQ(textOf(fromBase64(final.at("encryptedBlob").get<std::string>())),
              accepted.rbegin()->second);
}

// The parameter string becomes the test name suffix, giving one case per backend.
INSTANTIATE_TEST_SUITE_P(Backends, SharedDatabaseConcurrency,
                         ::testing::Values("sqlite", "postgresql"),
                         [](const auto& info) { return info.param; });

TEST(ServerConcurrency, ManyRelayTransfersAtOnce) {
    server::ListenOptions listen;
    listen.threads = 4;
    // Four worker threads serve 8 senders running 10 transfers each, 80 in all.
    test::RunningServer server(smallCaps(), listen);
    constexpr int kSenders = 8;
    constexpr int kTransfers = 10;
    std::atomic<int> complete{0};
    std::vector<std::thread> senders;
    for (int s = 0; s < kSenders; ++s) {
        senders.emplace_back([&, s] {
            for (int t = 0; t < kTransfers; ++t) {
                char id[33];
                // Two zero-padded 16-digit hex numbers make a 32-character id unique to each (s,
                // t); the 33rd byte holds the terminator.
                std::snprintf(id, sizeof id, "%016x%016x", s, t);
                // The token repeats one hex digit 64 times, chosen by (s + t) % 16, so s = 3, t =
                // 5 gives 64 '8' characters. Tokens repeat across transfers while ids do not.
                const std::string token(64, "0123456789abcdef"[(s + t) % 16]);
                const Headers headers = {{"Authorization", "Bearer " + token},
                                         {"X-Corvane-Transfer-Id", id}};
                const std::string text = std::string("snapshot ") + id;
                // The expiry is 600 past the server's own clock, read through server.now().
                const std::string body = R"({"encryptedBlob":")" + toBase64(bytesOf(text)) +
                                         R"(","expiresAt":)" + std::to_string(server.now() + 600) +
                                         "}";
                // A transfer counts only if the PUT gives 200, the GET returns the same text and
                // the DELETE gives 204. The && operators skip the later steps once one fails.
                const bool ok =
                    rawRequest(server.port(), "PUT", "/api/corvane/device-links", headers, body)
                            .status == 200 &&
                    textOf(fromBase64(parseJson(rawRequest(server.port(), "GET",
                                                           "/api/corvane/device-links", headers)
                                                    .body)
                                          .at("encryptedBlob")
                                          .get<std::string>())) == text &&
                    rawRequest(server.port(), "DELETE", "/api/corvane/device-links", headers)
                            .status == 204;
                complete += ok ? 1 : 0;
            }
        });
    }
    for (auto& sender : senders) {
        sender.join();
    }
    EXPECT_EQ(complete.load(), kSenders * kTransfers);
}

TEST(ServerLimits, TokenCheckedRequestsAreCountedPerClientInTheDatabase) {
    server::ServiceOptions options = smallCaps();
    // Five token-checked requests are allowed; the sixth and seventh from the same client are
    // refused.
    options.rateLimitPerMinute = 5;
    test::RunningServer server(options);
    std::vector<int> statuses;
    for (int i = 0; i < 7; ++i) {
        statuses.push_back(
            rawRequest(server.port(), "GET", "/api/corvane/backups", backupHeaders("v", "t"))
                .status);
    }
    // The first five reach the store and find no vault "v", hence 404; after that the limit
    // answers 429 instead.
    EXPECT_EQ(statuses, (std::vector<int>{404, 404, 404, 404, 404, 429, 429}));
    const auto limited = rawRequest(server.port(), "GET", "/api/corvane/device-links", {});
    // Even while the backup endpoint is refusing this client, the relay still gives its own 400
    // for missing credentials.
    EXPECT_EQ(limited.status, 400);  // the relay has a count of its own
    const auto refused =
        rawRequest(server.port(), "GET", "/api/corvane/backups", backupHeaders("v", "t"));
    EXPECT_EQ(errorOf(refused), "Too many requests");
    // Retry-After must name at least one second.
    EXPECT_GE(std::stoi(refused.headers.at("retry-after")), 1);
    EXPECT_EQ(rawRequest(server.port(), "GET", "/health", {}).status, 200);  // not counted
}

TEST(ServerDownloads, FilesComeWholeOrInRangesWithTheirLength) {
    test::TempFolder folder;
    std::string content;
    for (int i = 0; i < 100000; ++i) {
        // 100000 bytes cycling through a to z, so a wrong offset in a range shows up as different
        // letters.
        content += static_cast<char>('a' + i % 26);
    }
    std::ofstream(folder.path() / "corvane-v1.0.0-x.exe", std::ios::binary) << content;
    // A dot-file in the served folder, which must never be handed out.
    std::ofstream(folder.path() / ".hidden") << "secret";
    server::ServiceOptions options = smallCaps();
    options.downloadsDir = folder.path().string();
    test::RunningServer server(options);
    const std::string file = "/downloads/corvane-v1.0.0-x.exe";

    const auto whole = rawRequest(server.port(), "GET", file, {});
    EXPECT_EQ(whole.status, 200);
    EXPECT_EQ(whole.body, content);
    EXPECT_EQ(whole.headers.at("content-length"), "100000");
    EXPECT_EQ(whole.headers.at("cache-control"), "no-store");
    // An open range from 99990 gives the last 10 bytes, reported as the inclusive span 99990-99999
    // of 100000.
    const auto part = rawRequest(server.port(), "GET", file, {{"Range", "bytes=99990-"}});
    EXPECT_EQ(part.status, 206);
    EXPECT_EQ(part.body, content.substr(99990));
    EXPECT_EQ(part.headers.at("content-range"), "bytes 99990-99999/100000");
    const auto past = rawRequest(server.port(), "GET", file, {{"Range", "bytes=100000-"}});
    EXPECT_EQ(past.status, 416);
    EXPECT_EQ(past.headers.at("content-range"), "bytes */100000");
    // The dot-file, a plain and a percent-encoded climb out of the folder, and the bare folder
    // itself must all give 404.
    for (const char* hidden : {"/downloads/.hidden", "/downloads/../server.db",
                               "/downloads/%2e%2e%2fserver.db", "/downloads/"}) {
        EXPECT_EQ(rawRequest(server.port(), "GET", hidden, {}).status, 404) << hidden;
    }
}

TEST(ServerStop, RunningRequestsFinishAndNewOnesAreRefused) {
    test::RunningServer server(smallCaps());
    RawConnection running(server.port());
    const std::string body = blobBody("late");
    // Sends the whole head but only the first 5 body bytes, so the request is under way and cannot
    // finish yet.
    running.send(
        "PUT /api/corvane/backups HTTP/1.1\r\nHost: x\r\nAuthorization: Bearer t\r\n"
        "X-Corvane-Vault-Id: v\r\nIf-Match: *\r\nContent-Length: " +
        std::to_string(body.size()) + "\r\n\r\n" + body.substr(0, 5));
    // A second connection that never sends anything.
    RawConnection idle(server.port());
    // Spinning here makes stop() meet the request mid-body rather than before its head arrived.
    while (server.http->activeRequests() == 0) {
        std::this_thread::yield();  // until the server holds the request's head
    }
    server.http->stop();
    // readToClose returns at once rather than after the 30 s guard, so stop drops the idle
    // connection immediately.
    EXPECT_EQ(idle.readToClose(), "");  // an idle connection is closed at once
    // The rest of the body arrives after stop(), yet the request is still stored with 201, and the
    // answer tells the client the connection ends.
    running.send(body.substr(5));
    const std::string answer = running.readToClose();
    EXPECT_NE(answer.find("HTTP/1.1 201"), std::string::npos);
    EXPECT_NE(answer.find("Connection: close"), std::string::npos);
    // wait() returns once the running request is done; the listener is then gone, so a new
    // connection fails and rawRequest throws.
    server.http->wait();
    EXPECT_THROW(rawRequest(server.port(), "GET", "/health", {}), std::exception);
}

}  // namespace
}  // namespace corvane
