#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "net/tls_test_server.h"

namespace corvane::test {

// The vendor's backup resource kept in memory, behind a TlsTestServer: one copy per vault id,
// admitted by its bearer token, with revisions checked through "If-Match". Answers as the client
// expects: 404 (empty body) for no copy under these credentials, 409 for a revision mismatch or a
// create over an existing copy.
class FakeBackupService {
  public:
    // One stored copy.
    struct Copy {
        std::string token;          // the bearer token that admits callers
        std::string encryptedBlob;  // Base64 text as uploaded
        std::int64_t revision = 1;
        std::string createdAt = "2026-12-01T10:00:00Z";
    };

    // Serves the resource at `path` (and `path` + "/rotate-token"); `path` has no trailing "/".
    explicit FakeBackupService(std::string path = "/api/corvane/backups")
        : path_(std::move(path)) {}

    // Makes this service the server's responder.
    void serveOn(TlsTestServer& server);
    // The answer to one request.
    ScriptedResponse answer(const RecordedRequest& request);

    std::map<std::string, Copy> copies;  // by vault id
    int acceptedRotations = 0;           // rotations that changed a token

  private:
    std::string path_;
};

}  // namespace corvane::test
