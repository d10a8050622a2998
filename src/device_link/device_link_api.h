#pragma once

#include <memory>
#include <string>

#include <QCoroTask>

#include "core/bytes.h"
#include "device_link/device_link_payload.h"
#include "net/http_client.h"

namespace corvane {

// A relay answer carries one sealed snapshot in Base64: a whole vault with its sign-in keys, so
// it is bounded like a backup copy rather than like a small service answer.
inline constexpr std::size_t kDeviceLinkResponseCap = kBackupResponseCap;

// The client of the service's device-link relay: the sender parks a sealed snapshot there, the
// receiver fetches it and both remove it. Every request goes to the one endpoint and names its
// transfer by headers (bearer token, transfer id, "Cache-Control: no-store"). Holds one HTTP
// client, closed with the API; no request sets a time-out of its own.
class DeviceLinkApi {
  public:
    // https, the deployment's service host and "/api/corvane/device-links".
    static std::string defaultEndpoint();

    // An API on `http` at `endpoint`.
    explicit DeviceLinkApi(std::unique_ptr<HttpClient> http,
                           std::string endpoint = defaultEndpoint());
    ~DeviceLinkApi();
    DeviceLinkApi(const DeviceLinkApi&) = delete;
    DeviceLinkApi& operator=(const DeviceLinkApi&) = delete;

    // The URL every request goes to.
    const std::string& endpoint() const { return endpoint_; }

    // PUT of {"encryptedBlob": Base64 of `envelope`, "expiresAt": the packet's expiry}.
    QCoro::Task<> upload(Bytes envelope, DeviceLinkPayload payload);
    // GET of the transfer: the envelope decoded from the answer's "encryptedBlob"; FormatError
    // "Device-link server omitted encrypted data" when the answer has no such text.
    QCoro::Task<Bytes> download(DeviceLinkPayload payload);
    // DELETE of the transfer; a 404 (already gone) counts as done.
    QCoro::Task<> deleteTransfer(DeviceLinkPayload payload);

    // Passes 2xx; otherwise a StateError with the body's JSON "error" text, or "Device-link
    // request failed (<status>)".
    static void requireSuccess(const HttpResponse& response);

  private:
    QCoro::Task<HttpResponse> send(HttpRequest request);
    // A request of `method` with the common headers of `payload`'s transfer.
    HttpRequest request(std::string method, const DeviceLinkPayload& payload) const;

    std::unique_ptr<HttpClient> http_;
    std::string endpoint_;
};

}  // namespace corvane
