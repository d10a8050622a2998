/*
 * A client for the device-link service. Each call builds a request whose headers carry the
 * payload's token and transfer id, sends it through the owned HttpClient and checks the status.
 * upload sends a PUT with the base64 envelope and its expiry. download sends a GET and decodes the
 * returned blob. deleteTransfer sends a DELETE.
 */
#include "device_link/device_link_api.h"

#include <utility>

#include "core/error.h"
#include "core/json.h"
#include "deployment/deployment_settings.h"
#include "security/base64.h"

namespace corvane {

std::string DeviceLinkApi::defaultEndpoint() {
    return "https://" + std::string(deployment::kServiceHost) + "/api/corvane/device-links";
}

DeviceLinkApi::DeviceLinkApi(std::unique_ptr<HttpClient> http, std::string endpoint)
    : http_(std::move(http)), endpoint_(std::move(endpoint)) {}

DeviceLinkApi::~DeviceLinkApi() {
    // The client is closed only when one was given.
    if (http_) {
        http_->close();
    }
}

void DeviceLinkApi::requireSuccess(const HttpResponse& response) {
    // Any 2xx status counts as success.
    if (response.status >= 200 && response.status <= 299) {
        return;
    }
    // serviceErrorText receives a fallback message that includes the status.
    throw StateError(serviceErrorText(
        response, "Device-link request failed (" + std::to_string(response.status) + ")"));
}

HttpRequest DeviceLinkApi::request(std::string method, const DeviceLinkPayload& payload) const {
    HttpRequest request;
    request.method = std::move(method);
    request.url = endpoint_;
    // The bearer token authorizes the call and the transfer id names the stored blob.
    request.headers = {{"Authorization", "Bearer " + payload.tokenHex()},
                       {"X-Corvane-Transfer-Id", payload.transferIdHex()},
                       {"Cache-Control", "no-store"}};
    // Responses are limited to kDeviceLinkResponseCap bytes.
    request.maxBodyBytes = kDeviceLinkResponseCap;
    return request;
}

QCoro::Task<HttpResponse> DeviceLinkApi::send(HttpRequest request) {
    // A client constructed with a null HttpClient fails every call with a StateError instead of
    // dereferencing it.
    if (!http_) {
        throw StateError("Device-link client is closed");
    }
    co_return co_await http_->send(std::move(request));
}

QCoro::Task<> DeviceLinkApi::upload(Bytes envelope, DeviceLinkPayload payload) {
    Json body = Json::object();
    body["encryptedBlob"] = toBase64(envelope);
    body["expiresAt"] = payload.expiresAt();
    HttpRequest put = request("PUT", payload);
    put.headers.emplace_back("Content-Type", "application/json");
    put.body = dumpCompact(body);
    requireSuccess(co_await send(std::move(put)));
}

QCoro::Task<Bytes> DeviceLinkApi::download(DeviceLinkPayload payload) {
    const HttpResponse response = co_await send(request("GET", payload));
    requireSuccess(response);
    const Json body = parseJson(responseText(response));
    // find is called only on an object, so a non-object body ends in the FormatError below.
    const auto blob = body.is_object() ? body.find("encryptedBlob") : body.end();
    if (!body.is_object() || blob == body.end() || !blob->is_string()) {
        throw FormatError("Device-link server omitted encrypted data");
    }
    co_return fromBase64(blob->get_ref<const std::string&>());
}

QCoro::Task<> DeviceLinkApi::deleteTransfer(DeviceLinkPayload payload) {
    const HttpResponse response = co_await send(request("DELETE", payload));
    // A 404 means the transfer is already gone, so deleting twice succeeds.
    if (response.status != 404) {
        requireSuccess(response);
    }
}

}  // namespace corvane
