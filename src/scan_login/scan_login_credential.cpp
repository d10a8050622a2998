#include "scan_login/scan_login_credential.h"

#include <QByteArray>

#include "core/error.h"

namespace corvane {

Json ScanLoginCredential::toJson() const {
    const QByteArray raw(reinterpret_cast<const char*>(seed.data()),
                         static_cast<qsizetype>(seed.size()));
    const QByteArray encoded = raw.toBase64();
    Json object = Json::object();
    object["relyingPartyId"] = relyingPartyId;
    object["accountLabel"] = accountLabel;
    object["seed"] = std::string(encoded.constData(), static_cast<std::size_t>(encoded.size()));
    return object;
}

ScanLoginCredential ScanLoginCredential::fromJson(const Json& object) {
    requireObject(object, "Scan-login credential");
    const std::string seedText = requireString(object, "seed");
    const auto decoded = QByteArray::fromBase64Encoding(
        QByteArray(seedText.data(), static_cast<qsizetype>(seedText.size())),
        QByteArray::AbortOnBase64DecodingErrors);
    if (decoded.decodingStatus != QByteArray::Base64DecodingStatus::Ok) {
        throw FormatError("Invalid Base64 text");
    }
    if (decoded.decoded.size() != 32) {
        throw FormatError("Invalid scan-login credential seed");
    }
    ScanLoginCredential credential;
    credential.seed = Bytes(decoded.decoded.begin(), decoded.decoded.end());
    credential.relyingPartyId = requireInteger(object, "relyingPartyId");
    credential.accountLabel = requireString(object, "accountLabel");
    return credential;
}

}  // namespace corvane
