/*
 * Drives RelyingPartyDirectory::sync against a scripted HTTPS test server and checks what ends up
 * in a TrustedRelyingParties table that starts with Postwick as id 2. SyncBed hands the directory
 * a factory of CountingClient objects, so each test can see that the client made for a sync gets
 * closed. A verified answer adds new rows after the existing ones. Every failure, from a bad
 * status to a slow answer, leaves the table unchanged, and sync completes without throwing.
 */
#include <gtest/gtest.h>

#include "await_task.h"
#include "directory_fixtures.h"
#include "net/https_testbed.h"

namespace corvane {
namespace {

using namespace std::chrono_literals;
using namespace testing;
using test::awaitTask;
using test::HttpsTestbed;
using test::ScriptedResponse;

constexpr const char* kServiceHost = "corvane.norrin.example";

// A real client that counts how often its users close it.
class CountingClient final : public HttpClient {
  public:
    // closes is a reference into the bed, so the count outlives the client the directory destroys.
    CountingClient(HttpClientOptions options, int& closes) : inner_(options), closes_(closes) {}
    QCoro::Task<HttpResponse> send(HttpRequest request) override {
        return inner_.send(std::move(request));
    }
    void close() override {
        // Counts before forwarding, so the real client still shuts its connection.
        ++closes_;
        inner_.close();
    }

  private:
    QtHttpClient inner_;
    int& closes_;
};

struct SyncBed {
    // Members initialise in declaration order, so bed, table, clock and closes all exist before
    // directory is built from them and before its factory can run.
    SyncBed()
        : table({TrustedRelyingParty{
                    2, "Postwick", DeepLinkUri::parse("https://mail.norrin.example"), "Postwick"}},
                kDomain),
          clock(kNow),
          directory(
              [this]() -> std::unique_ptr<HttpClient> {
                  return std::make_unique<CountingClient>(bed.clientOptions(), closes);
              },
              table, kServiceHost, testTrust().verificationKey, clock) {}

    // Reads ids in table order, which shows where merged rows were placed.
    std::vector<int> ids() const {
        std::vector<int> out;
        for (const auto& row : table.rows()) {
            out.push_back(row.id);
        }
        return out;
    }

    HttpsTestbed bed{{kServiceHost}};
    TrustedRelyingParties table;
    FixedClock clock;
    int closes = 0;
    RelyingPartyDirectory directory;
};

ScriptedResponse jsonAnswer(int status, const Json& body,
                            std::string contentType = "application/json") {
    ScriptedResponse answer;
    answer.status = status;
    answer.headers = {{"Content-Type", std::move(contentType)}};
    answer.body = dumpCompact(body);
    return answer;
}

TEST(RelyingPartySync, MergesAVerifiedDirectory) {
    SyncBed s;
    Json parties = twoRows();
    // The directory also offers id 2 under another name. The table keeps its own Postwick row and
    // appends only 12 and 3, in document order.
    parties.push_back(row(2, "Fake Postwick", "https://fake.norrin.example", "Postwick"));
    s.bed.server.respondWith(jsonAnswer(200, signedDocument(kNow, parties)));

    awaitTask(s.directory.sync());

    EXPECT_EQ(s.ids(), (std::vector<int>{2, 12, 3}));
    EXPECT_EQ(s.table.require(2).name, "Postwick");
    // One sync makes one client and closes it once.
    EXPECT_EQ(s.closes, 1);
    ASSERT_EQ(s.bed.server.requests().size(), 1u);
    const auto& request = s.bed.server.requests()[0];
    EXPECT_EQ(request.method, "GET");
    EXPECT_EQ(request.target, "/api/corvane/relying-parties");
    EXPECT_EQ(request.header("Accept"), "application/json");
    EXPECT_EQ(request.body, "");
    EXPECT_EQ(s.bed.proxy.connectTargets(), std::vector<std::string>{"corvane.norrin.example:443"});
}

TEST(RelyingPartySync, DecodesTheBodyByItsDeclaredCharset) {
    SyncBed s;
    const Json document = signedDocument(
        kNow, Json::array({row(40, "Caf\xc3\xa9", "https://cafe.norrin.example", "Caf\xc3\xa9")}));
    ScriptedResponse answer = jsonAnswer(200, document, "application/json; charset=ISO-8859-1");
    const std::string utf8 = answer.body;
    answer.body.clear();
    // Re-encodes each two-byte UTF-8 sequence led by 0xc3 as one Latin-1 byte: é is 0xc3 0xa9, and
    // 0xc0 | (0xa9 & 0x3f) gives 0xe9. The signature covers the UTF-8 text, so the document
    // verifies only if sync decodes the body by the declared charset.
    for (std::size_t i = 0; i < utf8.size(); ++i) {
        const auto byte = static_cast<unsigned char>(utf8[i]);
        if (byte == 0xc3) {
            answer.body.push_back(static_cast<char>(0xc0 | (utf8[++i] & 0x3f)));
        } else {
            answer.body.push_back(utf8[i]);
        }
    }
    // Guards against a body with no such sequence, where the test would pass without any decoding.
    ASSERT_NE(answer.body, utf8);
    s.bed.server.respondWith(answer);

    awaitTask(s.directory.sync());

    EXPECT_EQ(s.table.require(40).name, "Caf\xc3\xa9");
}

TEST(RelyingPartySync, AnythingButAVerifiedAnswerLeavesTheTableAsItWas) {
    const Json good = signedDocument(kNow, twoRows());
    Json untrusted = twoRows();
    untrusted.push_back(row(30, "Out", "https://norrin.example.evil", "Out"));
    Json forged = good;
    forged["parties"][0]["origin"] = "https://forged.norrin.example";
    ScriptedResponse slow = jsonAnswer(200, good);
    // Holds back the response head for 9 seconds, longer than sync is expected to wait.
    slow.headDelay = 9s;
    ScriptedResponse notJson = jsonAnswer(200, good);
    notJson.body = "<html>";
    ScriptedResponse wrongCharset = jsonAnswer(200, good, "application/json; charset=klingon");
    // Only a 200 whose body decodes and verifies in full is merged. A 201 or 500 carrying a valid
    // document is ignored too.
    const std::vector<std::pair<const char*, ScriptedResponse>> cases = {
        {"204", jsonAnswer(204, Json())},
        {"500 with a good body", jsonAnswer(500, good)},
        {"201 with a good body", jsonAnswer(201, good)},
        {"not JSON", notJson},
        {"unknown charset", wrongCharset},
        {"one untrusted row", jsonAnswer(200, signedDocument(kNow, untrusted))},
        {"forged row", jsonAnswer(200, forged)},
        {"slower than the fetch bound", slow},
    };
    for (const auto& [what, answer] : cases) {
        SyncBed s;
        s.bed.server.respondWith(answer);
        // awaitTask returns normally in every case, so sync reports none of these failures to its
        // caller.
        awaitTask(s.directory.sync());
        EXPECT_EQ(s.ids(), std::vector<int>{2}) << what;
        EXPECT_EQ(s.closes, 1) << what;
        // Exactly one request per case: a failed fetch is not retried.
        EXPECT_EQ(s.bed.server.requests().size(), 1u) << what;
    }
}

TEST(RelyingPartySync, OutlivesTheObjectThatStartedIt) {
    SyncBed s;
    ScriptedResponse answer = jsonAnswer(200, signedDocument(kNow, twoRows()));
    answer.headDelay = 200ms;
    s.bed.server.respondWith(answer);
    // The copy is destroyed when the lambda returns, while its task is still waiting out the 200
    // ms delay. The merge still reaches the table, so the running task does not need that copy to
    // stay alive.
    QCoro::Task<> running = [&s] {
        const RelyingPartyDirectory shortLived = s.directory;
        return shortLived.sync();
    }();
    awaitTask(std::move(running));
    EXPECT_EQ(s.ids(), (std::vector<int>{2, 12, 3}));
}

}  // namespace
}  // namespace corvane
