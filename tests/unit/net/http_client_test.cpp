/*
 * Tests QtHttpClient and HttpClientScope against HttpsTestbed, a local HTTPS server with a proxy
 * in front, whose scripted answers decide what each request meets. Each test builds a bed for
 * kHost and queues ScriptedResponse values or installs a responder. It then builds a client from
 * bed.clientOptions() and drives send through awaitTask. Finally it checks both the HttpResponse
 * and what the server recorded in requests(). Expected failures are caught by their own type
 * through failureOf, so each test also fixes which error type a kind of failure is raised as: TLS,
 * closing, timeouts, the body cap or a stopped stream.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include <QTimer>

#include "await_task.h"
#include "core/error.h"
#include "net/http_client_scope.h"
#include "net/https_testbed.h"
#include "net/qt_http_client.h"
#include "net/tls_warm_up.h"

namespace corvane {
namespace {

using namespace std::chrono_literals;
using test::awaitTask;
using test::HttpsTestbed;
using test::ScriptedResponse;

// Every URL names this host, and the bed is built to certify it. The first test shows the client
// asking the bed's proxy to connect to it on port 443.
constexpr const char* kHost = "rp.norrin.example";

HttpRequest get(std::string path) {
    HttpRequest request;
    request.url = std::string("https://") + kHost + path;
    return request;
}

// The failure of a request that must fail, with its own type.
template <typename Error>
Error failureOf(QtHttpClient& client, HttpRequest request) {
    // Returns the caught error so the caller can check its message or phase. An exception of any
    // other type propagates and fails the test. A request that succeeds records a failure and then
    // throws, because there is no Error value to return.
    try {
        awaitTask(client.send(std::move(request)));
    } catch (const Error& error) {
        return error;
    }
    ADD_FAILURE() << "the request did not fail as expected";
    throw std::logic_error("no failure");
}

// The four headers are deliberately out of alphabetical order, so that the order check below can
// tell "sent as given" from "sorted".
TEST(QtHttpClient, SendsHeadersInOrderAndTheBodyThroughTheGivenProxy) {
    HttpsTestbed bed({kHost});
    ScriptedResponse answer;
    answer.status = 201;
    answer.reason = "Created";
    answer.headers = {{"Content-Type", "application/json"}, {"X-Trace", "t1"}};
    answer.body = R"({"ok":true})";
    bed.server.respondWith(answer);

    QtHttpClient client(bed.clientOptions());
    HttpRequest request = get("/api/corvane/items?x=1");
    request.method = "POST";
    request.headers = {{"X-Zeta", "last letter first"},
                       {"Accept", "application/json"},
                       {"X-Alpha", "a"},
                       {"Content-Type", "application/json"}};
    // The body holds a two-byte UTF-8 character, so the server-side comparison also shows the
    // bytes went through unchanged.
    request.body = "{\"label\":\"caf\xc3\xa9\"}";
    const HttpResponse response = awaitTask(client.send(request));

    EXPECT_EQ(response.status, 201);
    EXPECT_EQ(response.body, R"({"ok":true})");
    EXPECT_EQ(response.header("x-trace"), "t1");
    ASSERT_EQ(bed.server.requests().size(), 1u);
    const auto& received = bed.server.requests()[0];
    EXPECT_EQ(received.method, "POST");
    EXPECT_EQ(received.target, "/api/corvane/items?x=1");
    EXPECT_EQ(received.body, "{\"label\":\"caf\xc3\xa9\"}");
    // The request gave "application/json" with no charset. For a text body, which is the default
    // kind, the client adds "; charset=utf-8".
    EXPECT_EQ(received.header("Content-Type"), "application/json; charset=utf-8");
    // headerNames also lists headers added by the client itself. Filtering to the caller's four
    // names compares only their relative order.
    std::vector<std::string> ours;
    for (const auto& name : received.headerNames()) {
        if (name == "X-Zeta" || name == "Accept" || name == "X-Alpha" || name == "Content-Type") {
            ours.push_back(name);
        }
    }
    EXPECT_EQ(ours, (std::vector<std::string>{"X-Zeta", "Accept", "X-Alpha", "Content-Type"}));
    // Exactly one CONNECT target reached the proxy. It carries port 443 because the URL names no
    // port.
    EXPECT_EQ(bed.proxy.connectTargets(), std::vector<std::string>{std::string(kHost) + ":443"});
}

TEST(QtHttpClient, RequestsWorkAfterTheTlsBackendWasLoadedInAWorker) {
    // warmUpTls runs before anything else here, so the client below uses a TLS backend loaded off
    // the calling thread. The test only needs the body to come back.
    awaitTask(warmUpTls());
    HttpsTestbed bed({kHost});
    ScriptedResponse answer;
    answer.body = "warm";
    bed.server.respondWith(answer);
    QtHttpClient client(bed.clientOptions());
    EXPECT_EQ(awaitTask(client.send(get("/after-warm-up"))).body, "warm");
}

TEST(QtHttpClient, ContentTypeOfTheBody) {
    struct Case {
        const char* what;
        HttpRequest::BodyKind kind;
        std::vector<HttpHeader> headers;
        std::optional<std::string> expected;
    };
    const std::vector<Case> cases = {
        {"text without a type", HttpRequest::BodyKind::text, {}, "text/plain; charset=utf-8"},
        {"text with a charset of its own",
         HttpRequest::BodyKind::text,
         {{"Content-Type", "application/json; charset=UTF-8"}},
         "application/json; charset=UTF-8"},
        {"bytes keep their type",
         HttpRequest::BodyKind::binary,
         {{"Content-Type", "application/octet-stream"}},
         "application/octet-stream"},
    };
    HttpsTestbed bed({kHost});
    // One responder answers every request of the loop with a default response, so the cases need
    // no scripted answer each.
    bed.server.setResponder([](const auto&) { return ScriptedResponse{}; });
    QtHttpClient client(bed.clientOptions());
    for (const auto& c : cases) {
        HttpRequest request = get("/upload");
        request.method = "PUT";
        request.headers = c.headers;
        // The body is a NUL byte and 0xff, which is not valid UTF-8. It still arrives unchanged
        // when declared text, so the body kind changes only the Content-Type header.
        request.body = std::string("\x00\xff", 2);
        request.bodyKind = c.kind;
        awaitTask(client.send(request));
        // The server records requests in arrival order, so back() is this case's request.
        const auto& received = bed.server.requests().back();
        EXPECT_EQ(received.header("Content-Type"), c.expected) << c.what;
        EXPECT_EQ(received.body, std::string("\x00\xff", 2)) << c.what;
    }
}

TEST(QtHttpClient, RedirectsReachTheCallerAsStatuses) {
    HttpsTestbed bed({kHost});
    QtHttpClient client(bed.clientOptions());
    // All five redirect statuses are tried. Each one points at another path on the same host.
    for (const int status : {301, 302, 303, 307, 308}) {
        ScriptedResponse answer;
        answer.status = status;
        answer.reason = "Moved";
        answer.headers = {{"Location", std::string("https://") + kHost + "/elsewhere"}};
        bed.server.respondWith(answer);
        const std::size_t before = bed.server.requests().size();
        const HttpResponse response = awaitTask(client.send(get("/start")));
        EXPECT_EQ(response.status, status);
        EXPECT_EQ(response.header("Location"), std::string("https://") + kHost + "/elsewhere");
        // The server saw exactly one more request, so the Location header was not followed;
        // following it would have recorded a second request for /elsewhere.
        EXPECT_EQ(bed.server.requests().size(), before + 1) << status;
    }
}

TEST(QtHttpClient, EachTimeOutFailsWithItsOwnError) {
    struct Case {
        const char* what;
        ScriptedResponse answer;
        std::optional<std::chrono::milliseconds> head;
        std::optional<std::chrono::milliseconds> total;
        HttpTimeoutError::Phase phase;
        const char* message;
    };
    // headDelay holds back the response head for 3 s. endless sends a body that never finishes.
    // These two answers drive the two kinds of timeout.
    ScriptedResponse slowHead;
    slowHead.headDelay = 3s;
    ScriptedResponse endless;
    endless.endless = true;
    // In the first case the head is due in 0.3 s and arrives at 3 s, so the responseHead phase
    // fires. In the second case the head arrives and passes its 2 s bound, but the body never ends
    // and the 0.6 s whole-request bound fires. In the third case there is no head bound, so the 1
    // s whole bound fires before the 3 s head. The messages print the bound in seconds: 300ms
    // becomes "0.3 seconds" and 1s becomes the singular "1 second".
    const std::vector<Case> cases = {
        {"no head in time", slowHead, 300ms, std::nullopt, HttpTimeoutError::Phase::responseHead,
         "The service did not start to answer within 0.3 seconds"},
        {"a body that never ends", endless, 2s, 600ms, HttpTimeoutError::Phase::wholeRequest,
         "The request did not complete within 0.6 seconds"},
        {"no head before the whole bound", slowHead, std::nullopt, 1s,
         HttpTimeoutError::Phase::wholeRequest, "The request did not complete within 1 second"},
    };
    for (const auto& c : cases) {
        // A fresh bed and client per case gives each case its own server and its own single
        // scripted answer.
        HttpsTestbed bed({kHost});
        bed.server.respondWith(c.answer);
        QtHttpClient client(bed.clientOptions());
        HttpRequest request = get("/slow");
        request.headTimeout = c.head;
        request.totalTimeout = c.total;
        const auto error = failureOf<HttpTimeoutError>(client, request);
        EXPECT_EQ(error.phase(), c.phase) << c.what;
        // textForm puts "Bad state: " before the message.
        EXPECT_EQ(error.textForm(), std::string("Bad state: ") + c.message) << c.what;
    }
}

TEST(QtHttpClient, TheHeadTimeOutDoesNotBoundTheBody) {
    HttpsTestbed bed({kHost});
    ScriptedResponse answer;
    // The body arrives 800 ms after the head, which is past the 300 ms head bound set below. No
    // total bound is set, and the body still arrives whole.
    answer.bodyDelay = 800ms;
    answer.body = "late but whole";
    bed.server.respondWith(answer);
    QtHttpClient client(bed.clientOptions());
    HttpRequest request = get("/late-body");
    request.headTimeout = 300ms;
    EXPECT_EQ(awaitTask(client.send(request)).body, "late but whole");
}

TEST(QtHttpClient, BodiesOverTheCapFail) {
    struct Case {
        std::size_t size;
        bool declared;
        bool fails;
    };
    // The cap is 1000 bytes. Exactly 1000 passes and 1001 fails, both with Content-Length sent and
    // without it, when the size is only known as bytes arrive. The 600000-byte undeclared body
    // checks a body far past the cap.
    const std::vector<Case> cases = {
        {1000, true, false}, {1001, true, true},    {1000, false, false},
        {1001, false, true}, {600000, false, true},
    };
    for (const auto& c : cases) {
        HttpsTestbed bed({kHost});
        ScriptedResponse answer;
        answer.body = std::string(c.size, 'b');
        answer.sendContentLength = c.declared;
        bed.server.respondWith(answer);
        QtHttpClient client(bed.clientOptions());
        HttpRequest request = get("/big");
        request.maxBodyBytes = 1000;
        if (c.fails) {
            const auto error = failureOf<FormatError>(client, request);
            EXPECT_EQ(error.message(), "Response body is larger than 1000 bytes") << c.size;
        } else {
            EXPECT_EQ(awaitTask(client.send(request)).body.size(), c.size);
        }
    }
}

// A server that writes a large body and closes at once: the whole body must arrive, every time
// (a bounded read buffer once left such replies waiting for ever, about one in three).
TEST(QtHttpClient, LargeBodiesArriveWholeWhenTheServerClosesRightAfter) {
    HttpsTestbed bed({kHost});
    QtHttpClient client(bed.clientOptions());
    // 4 << 20 is 4 MiB. All six rounds run on the same client.
    const std::string body(4 << 20, 'b');
    for (int round = 0; round < 6; ++round) {
        ScriptedResponse answer;
        answer.body = body;
        bed.server.respondWith(answer);
        HttpRequest request = get("/large");
        // The 20 s bound turns a reply that never completes into a timeout failure instead of a
        // hung test.
        request.totalTimeout = 20s;
        // The cap equals the body size, and a body of exactly the cap passes.
        request.maxBodyBytes = body.size();
        EXPECT_EQ(awaitTask(client.send(request)).body.size(), body.size()) << round;
    }
}

// Bodies of megabytes, every byte different from its neighbours, arrive byte for byte both ways:
// the request's body at the server, the answer's body with and without a declared length.
TEST(QtHttpClient, LargeBodiesArriveByteForByteBothWays) {
    HttpsTestbed bed({kHost});
    QtHttpClient client(bed.clientOptions());
    std::string payload(3 << 20, '\0');
    for (std::size_t i = 0; i < payload.size(); ++i) {
        // Byte i is the low byte of i*7919 plus i >> 12. For example, byte 1 is 0xEF and byte 4096
        // is 0x10, because 4096*7919 ends in a zero byte and i >> 12 is 1. The added term changes
        // every 4096 bytes, so a dropped, doubled or swapped 4 KiB block gives different bytes.
        payload[i] = static_cast<char>((i * 7919 + (i >> 12)) & 0xff);
    }
    for (const bool declared : {true, false}) {
        ScriptedResponse answer;
        answer.body = payload;
        answer.sendContentLength = declared;
        bed.server.respondWith(answer);
        HttpRequest request = get("/echo");
        request.method = "PUT";
        request.body = payload;
        request.bodyKind = HttpRequest::BodyKind::binary;
        request.maxBodyBytes = payload.size();
        request.totalTimeout = 20s;
        const HttpResponse response = awaitTask(client.send(request));
        // EXPECT_TRUE on == reports only the label on failure, rather than printing two 3 MiB
        // strings.
        EXPECT_TRUE(response.body == payload) << "answer, declared " << declared;
        EXPECT_TRUE(bed.server.requests().back().body == payload)
            << "request, declared " << declared;
    }
}

TEST(QtHttpClient, RefusesCertificatesItCannotTrust) {
    struct Case {
        const char* what;
        std::vector<std::string> certifiedHosts;
        bool trustTestAuthority;
        bool trustOtherAuthority;
    };
    // The cases are: trusting only an unrelated authority; dropping the bed's authority so only
    // the system store is left; a certificate for another host; and a certificate for the parent
    // domain, which does not cover its subdomain.
    const std::vector<Case> cases = {
        {"another authority", {kHost}, false, true},
        {"the system store", {kHost}, false, false},
        {"another host name", {"other.norrin.example"}, true, false},
        {"a parent domain only", {"norrin.example"}, true, false},
    };
    for (const auto& c : cases) {
        HttpsTestbed bed(c.certifiedHosts);
        bed.server.setResponder([](const auto&) { return ScriptedResponse{}; });
        test::TestCertificateAuthority other("Another authority");
        HttpClientOptions options = bed.clientOptions();
        if (c.trustOtherAuthority) {
            options.trustedAuthorities = QList<QSslCertificate>{other.certificate()};
        } else if (!c.trustTestAuthority) {
            // Resetting the optional drops the bed's authority. This is the system-store case.
            options.trustedAuthorities.reset();
        }
        QtHttpClient client(options);
        const auto error = failureOf<StateError>(client, get("/secret"));
        EXPECT_EQ(error.message().rfind("Secure connection failed: ", 0), 0u)
            << c.what << ": " << error.message();
        // No request reached the server, so the refusal happened during the TLS handshake, before
        // any HTTP was sent.
        EXPECT_TRUE(bed.server.requests().empty()) << c.what;
    }
}

TEST(QtHttpClient, ClosingFailsTheRequestInFlightAndRefusesNewOnes) {
    HttpsTestbed bed({kHost});
    ScriptedResponse answer;
    answer.headDelay = 5s;
    bed.server.respondWith(answer);
    QtHttpClient client(bed.clientOptions());
    // The head is delayed 5 s and close() runs after 200 ms. The first send is therefore still
    // waiting when the client closes.
    QTimer::singleShot(200ms, [&client] { client.close(); });
    EXPECT_EQ(failureOf<StateError>(client, get("/held")).message(), "The HTTP client was closed");
    // The two messages differ. "was closed" is for a request cut off in flight, and "is closed" is
    // for a send made after closing.
    EXPECT_EQ(failureOf<StateError>(client, get("/after")).message(), "The HTTP client is closed");
}

// A streamed body reaches the sink piece by piece after the head; the response keeps none of
// it, and a sink that says stop ends the transfer with an error.
TEST(QtHttpClient, StreamsTheBodyToASinkAfterTheHead) {
    HttpsTestbed bed({kHost});
    ScriptedResponse answer;
    answer.headers = {{"Content-Type", "application/octet-stream"}};
    answer.body = std::string(300000, 'p');
    answer.bodyDelay = 50ms;
    bed.server.respondWith(answer);
    // Two answers are queued, one for the streamed send and one for the send whose sink stops.
    bed.server.respondWith(answer);
    QtHttpClient client(bed.clientOptions());

    std::vector<std::string> events;
    std::string streamed;
    HttpRequest request = get("/package");
    request.maxBodyBytes = kBackupResponseCap;
    request.onHead = [&](const HttpResponse& head) {
        // This records the status and the declared length, or "?" when there is none.
        events.push_back("head " + std::to_string(head.status) + " " +
                         head.header("content-length").value_or("?"));
    };
    request.bodySink = [&](std::string_view piece) {
        // events.back() needs onHead to have run before the first piece. Without it, events is
        // empty and back() has nothing to read. Adding "body" only once makes the expected list
        // the same however many pieces arrive.
        if (events.back() != "body") {
            events.push_back("body");
        }
        streamed.append(piece);
        return true;
    };
    const HttpResponse response = awaitTask(client.send(request));
    EXPECT_EQ(events, (std::vector<std::string>{"head 200 300000", "body"}));
    EXPECT_EQ(streamed, answer.body);
    // Every byte went to the sink, so the returned response carries an empty body.
    EXPECT_TRUE(response.body.empty());

    request.onHead = {};
    // A sink that returns false stops the transfer. The send then fails with a StateError.
    request.bodySink = [](std::string_view) { return false; };
    EXPECT_EQ(failureOf<StateError>(client, request).message(), "The transfer was stopped");
}

// A scope closes the clients still alive when it ends (their requests fail at once), leaves the
// ones already gone alone, and hands out only closed clients afterwards.
TEST(HttpClientScope, EndsTheRequestsOfItsLiveClients) {
    HttpsTestbed bed({kHost});
    ScriptedResponse answer;
    answer.headDelay = 5s;
    bed.server.respondWith(answer);
    auto scope = std::make_unique<HttpClientScope>(
        [&bed] { return std::make_unique<QtHttpClient>(bed.clientOptions()); });
    const HttpClientFactory clients = scope->factory();
    { const auto gone = clients(); }
    const std::unique_ptr<HttpClient> held = clients();
    // Destroying the scope after 200 ms, while held waits on a 5 s head, closes held and fails its
    // request.
    QTimer::singleShot(200ms, [&scope] { scope.reset(); });
    try {
        awaitTask(held->send(get("/held")));
        ADD_FAILURE() << "the request outlived its scope";
    } catch (const StateError& error) {
        EXPECT_EQ(error.message(), "The HTTP client was closed");
    }
    // The factory copy outlives the scope. Asking it for a client afterwards throws StateError.
    EXPECT_THROW(clients(), StateError);

    HttpClientScope closed([&bed] { return std::make_unique<QtHttpClient>(bed.clientOptions()); });
    // closeAll ends the scope's clients without destroying the scope. Clients from its factory
    // then fail on send.
    closed.closeAll();
    EXPECT_THROW(awaitTask(closed.factory()()->send(get("/after"))), StateError);
}

}  // namespace
}  // namespace corvane
