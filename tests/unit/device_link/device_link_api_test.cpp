#include <gtest/gtest.h>

#include <functional>
#include <set>

#include "await_task.h"
#include "core/error.h"
#include "device_link/device_link_api.h"
#include "net/fake_device_link_relay.h"
#include "net/https_testbed.h"
#include "security/base64.h"

namespace corvane {
namespace {

using test::awaitTask;
using test::HttpsTestbed;
using test::RecordedRequest;
using test::ScriptedResponse;

constexpr const char* kHost = "corvane.norrin.example";
constexpr std::int64_t kNow = 1'800'000'000;
const Bytes kEnvelope{0x01, 0x00, 0xfe, 0xff};  // "AQD+/w==" in Base64

class AtClock final : public Clock {
  public:
    Instant now() const override { return instantFromEpochSeconds(kNow); }
};

// A payload whose transfer id is 00 01 … 0f and whose token is a0 a1 … bf.
DeviceLinkPayload payload() {
    Bytes id(16);
    Bytes token(32);
    for (std::size_t i = 0; i < id.size(); ++i) {
        id[i] = static_cast<std::uint8_t>(i);
    }
    for (std::size_t i = 0; i < token.size(); ++i) {
        token[i] = static_cast<std::uint8_t>(0xa0 + i);
    }
    return DeviceLinkPayload::decode(DeviceLinkPayload::encode(id, token, kNow, kNow + 600),
                                     AtClock());
}

ScriptedResponse answer(int status, std::string body,
                        std::string contentType = "application/json") {
    ScriptedResponse response;
    response.status = status;
    response.reason = "Status";
    response.headers = {{"Content-Type", std::move(contentType)}};
    response.body = std::move(body);
    return response;
}

// The header lines the relay client sets, in the order received (Qt's own are left out).
std::vector<std::string> ownHeaderLines(const RecordedRequest& request) {
    static const std::set<std::string> own = {"Authorization", "X-Corvane-Transfer-Id",
                                              "Cache-Control", "Content-Type"};
    std::vector<std::string> lines;
    for (const std::string& line : request.headerLines) {
        if (own.contains(line.substr(0, line.find(':')))) {
            lines.push_back(line);
        }
    }
    return lines;
}

// The relay on a loopback TLS server, reached under the product's https URL through the proxy.
struct RelayBed {
    RelayBed() : bed({kHost}), api(std::make_unique<QtHttpClient>(bed.clientOptions())) {}
    HttpsTestbed bed;
    DeviceLinkApi api;
};

// What a call came to: "done", the downloaded bytes in Base64, or the failure's text form.
using Call = std::function<QCoro::Task<std::string>(DeviceLinkApi&)>;

std::string outcome(DeviceLinkApi& api, const Call& call) {
    try {
        return awaitTask(call(api));
    } catch (const CorvaneError& error) {
        return error.textForm();
    }
}

QCoro::Task<std::string> uploadCall(DeviceLinkApi& api) {
    co_await api.upload(kEnvelope, payload());
    co_return "done";
}
QCoro::Task<std::string> downloadCall(DeviceLinkApi& api) {
    co_return toBase64(co_await api.download(payload()));
}
QCoro::Task<std::string> deleteCall(DeviceLinkApi& api) {
    co_await api.deleteTransfer(payload());
    co_return "done";
}

TEST(DeviceLinkApi, EachCallSendsItsMethodHeadersInOrderAndBody) {
    struct Case {
        const char* what;
        Call call;
        const char* method;
        std::vector<std::string> headers;
        const char* body;
        const char* result;
    };
    const std::string auth =
        "Authorization: Bearer a0a1a2a3a4a5a6a7a8a9aaabacadaeafb0b1b2b3b4b5b6b7b8b9babbbcbdbebf";
    const std::string transfer = "X-Corvane-Transfer-Id: 000102030405060708090a0b0c0d0e0f";
    const std::string noStore = "Cache-Control: no-store";
    const std::string json = "Content-Type: application/json; charset=utf-8";
    const std::vector<Case> cases = {
        {"upload",
         uploadCall,
         "PUT",
         {auth, transfer, noStore, json},
         R"({"encryptedBlob":"AQD+/w==","expiresAt":1800000600})",
         "done"},
        {"download", downloadCall, "GET", {auth, transfer, noStore}, "", "AQD+/w=="},
        {"delete", deleteCall, "DELETE", {auth, transfer, noStore}, "", "done"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RelayBed s;
        s.bed.server.respondWith(answer(200, R"({"encryptedBlob":"AQD+/w=="})"));
        EXPECT_EQ(outcome(s.api, c.call), c.result);
        ASSERT_EQ(s.bed.server.requests().size(), 1u);
        const RecordedRequest& request = s.bed.server.requests()[0];
        EXPECT_EQ(request.method, c.method);
        EXPECT_EQ(request.target, "/api/corvane/device-links");
        EXPECT_EQ(ownHeaderLines(request), c.headers);
        EXPECT_EQ(request.body, c.body);
        EXPECT_EQ(s.bed.proxy.connectTargets(),
                  std::vector<std::string>{std::string(kHost) + ":443"});
    }
}

TEST(DeviceLinkApi, StatusesAndBodiesComeOutAsTheirErrors) {
    struct Case {
        const char* what;
        Call call;
        ScriptedResponse response;
        const char* expected;
    };
    const std::vector<Case> cases = {
        {"download 404", downloadCall, answer(404, ""),
         "Bad state: Device-link request failed (404)"},
        {"download 404 naming an error", downloadCall,
         answer(404, R"({"error":"Device link not found"})"), "Bad state: Device link not found"},
        {"upload 413 with an error text", uploadCall, answer(413, R"({"error":"Too large"})"),
         "Bad state: Too large"},
        {"upload 500 with an HTML body", uploadCall, answer(500, "<html>oops</html>", "text/html"),
         "Bad state: Device-link request failed (500)"},
        {"error that is not text", downloadCall, answer(410, R"({"error":7})"),
         "Bad state: Device-link request failed (410)"},
        {"302 is not followed", downloadCall, answer(302, ""),
         "Bad state: Device-link request failed (302)"},
        {"delete 404 counts as done", deleteCall, answer(404, R"({"error":"gone"})"), "done"},
        {"delete 204", deleteCall, answer(204, ""), "done"},
        {"delete 403", deleteCall, answer(403, ""), "Bad state: Device-link request failed (403)"},
        {"upload 201", uploadCall, answer(201, ""), "done"},
        {"download without encryptedBlob", downloadCall, answer(200, R"({"blob":"AQD+/w=="})"),
         "Format error: Device-link server omitted encrypted data"},
        {"encryptedBlob not text", downloadCall, answer(200, R"({"encryptedBlob":5})"),
         "Format error: Device-link server omitted encrypted data"},
        {"answer not an object", downloadCall, answer(200, R"(["AQD+/w=="])"),
         "Format error: Device-link server omitted encrypted data"},
        {"encryptedBlob not Base64", downloadCall, answer(200, R"({"encryptedBlob":"***"})"),
         "Format error: Invalid Base64 text"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RelayBed s;
        s.bed.server.respondWith(c.response);
        EXPECT_EQ(outcome(s.api, c.call), c.expected);
    }
}

TEST(DeviceLinkApi, TheRelayKeepsAnUploadUntilItIsDeleted) {
    RelayBed s;
    test::FakeDeviceLinkRelay relay;
    relay.serveOn(s.bed.server);
    EXPECT_EQ(outcome(s.api, uploadCall), "done");
    ASSERT_EQ(relay.transfers.size(), 1u);
    EXPECT_EQ(relay.transfers.begin()->second.expiresAt, kNow + 600);
    EXPECT_EQ(outcome(s.api, downloadCall), "AQD+/w==");
    EXPECT_EQ(outcome(s.api, deleteCall), "done");
    EXPECT_TRUE(relay.transfers.empty());
    EXPECT_EQ(outcome(s.api, deleteCall), "done");  // already gone: 404, still done
    EXPECT_EQ(outcome(s.api, downloadCall), "Bad state: Device link not found");
}

TEST(DeviceLinkApi, ABodyOverTheCapFailsTheDownload) {
    RelayBed s;
    ScriptedResponse big = answer(200, std::string(kDeviceLinkResponseCap + 1, 'A'));
    s.bed.server.respondWith(big);
    EXPECT_EQ(outcome(s.api, downloadCall),
              "Format error: Response body is larger than 67108864 bytes");
}

}  // namespace
}  // namespace corvane
