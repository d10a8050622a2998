/*
 * Answers device-link relay requests from an in-memory map of transfers keyed by transfer id. Each
 * request must hit the exact path and carry a transfer-id header and a `Bearer` authorization, or
 * it gets 400. PUT stores or replaces a transfer; GET and DELETE need a stored transfer whose
 * token matches, or they get 404.
 */
#include "net/fake_device_link_relay.h"

#include "core/json.h"

namespace corvane::test {
namespace {

ScriptedResponse notFound() {
    return serviceAnswer(404, R"({"error":"Device link not found"})");
}

}  // namespace

void FakeDeviceLinkRelay::serveOn(TlsTestServer& server) {
    server.setResponder([this](const RecordedRequest& request) { return answer(request); });
}

ScriptedResponse FakeDeviceLinkRelay::answer(const RecordedRequest& request) {
    const auto id = request.header("X-Corvane-Transfer-Id");
    const auto authorization = request.header("Authorization");
    if (request.target != path_ || !id || !authorization ||
        authorization->rfind("Bearer ", 0) != 0) {
        return serviceAnswer(400, R"({"error":"Bad device-link request"})");
    }
    // The `rfind` at position 0 is a prefix test, and 7 is the length of `Bearer `.
    const std::string token = authorization->substr(7);
    if (request.method == "PUT") {
        // The parse is asked not to throw, so a malformed body reaches the checks below and gets
        // 400.
        const Json body = Json::parse(request.body, nullptr, false);
        if (!body.is_object() || !body.contains("encryptedBlob") ||
            !body["encryptedBlob"].is_string() || !body.contains("expiresAt") ||
            !body["expiresAt"].is_number_integer()) {
            return serviceAnswer(400, R"({"error":"Bad device-link upload"})");
        }
        // Replaces any transfer already under this id, whatever its token. `expiresAt` is stored
        // but never checked here.
        transfers[*id] = Transfer{token, body["encryptedBlob"].get<std::string>(),
                                  body["expiresAt"].get<std::int64_t>()};
        ++uploads;
        return serviceAnswer(200, "{}");
    }
    const auto found = transfers.find(*id);
    // A wrong token gets the same 404 as a missing transfer.
    if (found == transfers.end() || found->second.token != token) {
        return notFound();
    }
    if (request.method == "GET") {
        Json body = Json::object();
        body["encryptedBlob"] = found->second.encryptedBlob;
        return serviceAnswer(200, body.dump());
    }
    if (request.method == "DELETE") {
        transfers.erase(found);
        ++deletes;
        return serviceAnswer(204);
    }
    return serviceAnswer(405, R"({"error":"Method not allowed"})");
}

}  // namespace corvane::test
