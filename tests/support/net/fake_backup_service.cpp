/*
 * Answers requests for an in-memory backup resource, keeping one copy per vault id. `answer()`
 * routes each request by target and method. Creating a copy (PUT with `If-Match: *`) needs no
 * admission; every other request needs a stored copy whose token matches the bearer header, or it
 * gets 404. Changes must carry the current revision quoted in `If-Match`, and each successful
 * change increments that revision. `envelope` builds response bodies and `jsonText` reads request
 * bodies.
 */
#include "net/fake_backup_service.h"

#include <optional>

#include "core/error.h"
#include "core/json.h"

namespace corvane::test {
namespace {

// The copy as the compact JSON writer gives it, written in one pass: the blob is megabytes.
ScriptedResponse envelope(const FakeBackupService::Copy& copy) {
    // Reserves the blob plus `createdAt` twice (it fills both `createdAt` and `updatedAt`), with
    // 96 bytes of slack for the keys, quotes and revision digits, so the multi-megabyte body is
    // not reallocated while it grows.
    std::string body;
    body.reserve(copy.encryptedBlob.size() + 2 * copy.createdAt.size() + 96);
    body += R"({"encryptedBlob":)";
    appendJsonString(body, copy.encryptedBlob);
    body += R"(,"revision":)" + std::to_string(copy.revision) + R"(,"createdAt":)";
    appendJsonString(body, copy.createdAt);
    body += R"(,"updatedAt":)";
    appendJsonString(body, copy.createdAt);
    body += '}';
    return serviceAnswer(200, std::move(body));
}

// The revision of a quoted "If-Match", or none for "*", an absent header or anything else.
std::optional<std::int64_t> quotedRevision(const RecordedRequest& request) {
    const auto value = request.header("If-Match");
    // The size check of at least 3 rejects `""` and a lone quote, so at least one character sits
    // between the quotes. `*` fails the front-quote test, so it yields none here.
    if (!value || value->size() < 3 || value->front() != '"' || value->back() != '"') {
        return std::nullopt;
    }
    try {
        // `stoll` parses the leading digits, so `"7"` gives 7. Text with no number, or a number
        // beyond `int64`, throws and becomes none.
        return std::stoll(value->substr(1, value->size() - 2));
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// Returns the string value of a top-level key, or none when the body is not a JSON object, the key
// is absent or its value is not text.
std::optional<std::string> jsonText(const std::string& body, const char* key) {
    Json storage;
    try {
        const std::vector<JsonMember> members = readObjectMembers(body, "Request", storage);
        const JsonMember* member = findMember(members, key);
        if (member == nullptr || !member->text) {
            return std::nullopt;
        }
        return std::string(*member->text);
    } catch (const FormatError&) {
        return std::nullopt;
    } catch (const TypeError&) {
        return std::nullopt;  // not an object
    }
}

}  // namespace

void FakeBackupService::serveOn(TlsTestServer& server) {
    // The responder captures `this`, so the service must outlive the server's use of it.
    server.setResponder([this](const RecordedRequest& request) { return answer(request); });
}

ScriptedResponse FakeBackupService::answer(const RecordedRequest& request) {
    // Targets are compared exactly, so a query string or trailing slash falls through to 404.
    const bool rotate = request.target == path_ + "/rotate-token";
    if (request.target != path_ && !rotate) {
        return serviceAnswer(404);
    }
    // Missing headers become empty strings, and an empty vault id is looked up like any other.
    const std::string vaultId = request.header("X-Corvane-Vault-Id").value_or("");
    const std::string bearer = request.header("Authorization").value_or("");
    const auto found = copies.find(vaultId);
    const bool admitted = found != copies.end() && bearer == "Bearer " + found->second.token;

    // Comparing the optional header with `"*"` is false when the header is absent. A create over
    // an existing copy gets 409 whatever token it carries. The new copy's token is whatever
    // follows `Bearer ` in the header.
    if (request.method == "PUT" && request.header("If-Match") == "*") {
        if (found != copies.end()) {
            return serviceAnswer(409);
        }
        auto blob = jsonText(request.body, "encryptedBlob");
        if (!blob) {
            return serviceAnswer(400, R"({"error":"encryptedBlob is required"})");
        }
        Copy copy;
        copy.token = bearer.substr(std::string("Bearer ").size());
        copy.encryptedBlob = std::move(*blob);
        // The copy is stored first and the stored copy is then enveloped; its revision starts at
        // the `Copy` default of 1.
        return envelope(copies[vaultId] = std::move(copy));
    }
    // A missing copy and a wrong token get the same empty 404.
    if (!admitted) {
        return serviceAnswer(404);
    }
    Copy& copy = found->second;
    // Reading needs no `If-Match`.
    if (request.method == "GET" && !rotate) {
        return envelope(copy);
    }
    // Anything but the current quoted revision gets 409, including an absent header or `*`. This
    // also runs before the 405 below. For example, with revision 3 stored, `"3"` passes and a PUT
    // leaves revision 4.
    if (quotedRevision(request) != copy.revision) {
        return serviceAnswer(409);
    }
    if (request.method == "PUT" && !rotate) {
        auto blob = jsonText(request.body, "encryptedBlob");
        if (!blob) {
            return serviceAnswer(400, R"({"error":"encryptedBlob is required"})");
        }
        copy.encryptedBlob = std::move(*blob);
        ++copy.revision;
        return envelope(copy);
    }
    if (request.method == "DELETE" && !rotate) {
        copies.erase(found);
        return serviceAnswer(204);
    }
    if (request.method == "POST" && rotate) {
        const auto newToken = jsonText(request.body, "newToken");
        if (!newToken) {
            return serviceAnswer(400, R"({"error":"newToken is required"})");
        }
        copy.token = *newToken;
        // Rotation also increments the revision, so the next change must quote the new number.
        ++copy.revision;
        ++acceptedRotations;
        return serviceAnswer(200, R"({"revision":)" + std::to_string(copy.revision) + "}");
    }
    return serviceAnswer(405);
}

}  // namespace corvane::test
