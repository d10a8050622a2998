#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "net/tls_test_server.h"

namespace corvane::test {

// The vendor's device-link relay kept in memory, behind a TlsTestServer: one parked envelope per
// transfer id, admitted by its bearer token. PUT stores (200), GET answers {"encryptedBlob"} or
// 404 {"error": "Device link not found"}, DELETE answers 204 or 404 when nothing is parked.
class FakeDeviceLinkRelay {
  public:
    // One parked transfer.
    struct Transfer {
        std::string token;          // the bearer token that admits callers (hex)
        std::string encryptedBlob;  // Base64 text as uploaded
        std::int64_t expiresAt = 0;
    };

    // Serves the relay at `path`.
    explicit FakeDeviceLinkRelay(std::string path = "/api/corvane/device-links")
        : path_(std::move(path)) {}

    // Makes this relay the server's responder.
    void serveOn(TlsTestServer& server);
    // The answer to one request.
    ScriptedResponse answer(const RecordedRequest& request);

    std::map<std::string, Transfer> transfers;  // by transfer id (hex)
    int uploads = 0;                            // accepted PUTs
    int deletes = 0;                            // DELETEs that removed a transfer

  private:
    std::string path_;
};

}  // namespace corvane::test
