/*
 * Fetches the service's signed relying-party list and adds its rows to the shared trusted table.
 * `sync` hands a copy of the directory to `fetch`, which GETs the list over HTTPS and parses a 200
 * reply. It then passes the rows through `verify` and gives the result to the table's
 * `mergeDirectory`; any exception on the way is swallowed. `verify` checks the algorithm, the
 * shape, the issue-time window and the Ed25519 signature over the canonical payload, then converts
 * each object row with `partyOf`.
 */
#include "scan_login/relying_party_directory.h"

#include <memory>

#include "core/error.h"
#include "deployment/deployment_settings.h"
#include "scan_login/directory_text.h"
#include "security/base64.h"
#include "security/crypto.h"

namespace corvane {
namespace {

// Bounds on `issuedAt` around now. With now = 1000, an `issuedAt` of 1060 passes and 1061 fails;
// at the other end, -85400 passes and -85401 fails.
constexpr std::int64_t kFutureSkewSeconds = 60;
constexpr std::int64_t kMaximumAgeSeconds = 86400;

[[noreturn]] void malformedDirectory() {
    throw FormatError("Malformed relying-party directory");
}

// All four members must be present with these JSON types. Any throw here escapes `verify`, so one
// bad row rejects the whole document, not just that row.
TrustedRelyingParty partyOf(const Json& row, std::string_view trustedDomain) {
    const auto id = row.find("id");
    const auto name = row.find("name");
    const auto origin = row.find("origin");
    const auto issuer = row.find("accountIssuer");
    if (id == row.end() || !isJsonInteger(*id) || name == row.end() || !name->is_string() ||
        origin == row.end() || !origin->is_string() || issuer == row.end() ||
        !issuer->is_string()) {
        throw FormatError("Malformed relying-party row");
    }
    const std::int64_t number = id->get<std::int64_t>();
    // Ids outside 1..255 are refused before the narrowing cast to int below.
    if (number < 1 || number > 255) {
        throw FormatError("Malformed relying-party row");
    }
    // `parse` may itself throw; the origin must then pass `isTrustedOrigin` for the table's
    // trusted domain.
    DeepLinkUri parsed = DeepLinkUri::parse(origin->get<std::string>());
    if (!isTrustedOrigin(parsed, trustedDomain)) {
        throw FormatError("Untrusted relying-party origin");
    }
    return TrustedRelyingParty{static_cast<int>(number), name->get<std::string>(),
                               std::move(parsed), issuer->get<std::string>()};
}

}  // namespace

RelyingPartyDirectory::RelyingPartyDirectory(HttpClientFactory clients,
                                             TrustedRelyingParties& table, std::string serviceHost,
                                             Bytes verificationKey, const Clock& clock)
    : clients_(std::move(clients)),
      table_(&table),
      serviceHost_(std::move(serviceHost)),
      verificationKey_(std::move(verificationKey)),
      clock_(&clock) {}

RelyingPartyDirectory RelyingPartyDirectory::forDeployment(HttpClientFactory clients) {
    return RelyingPartyDirectory(std::move(clients), TrustedRelyingParties::shared(),
                                 std::string(deployment::kServiceHost), deploymentKey());
}

Bytes RelyingPartyDirectory::deploymentKey() {
    return fromHex(deployment::kDirectoryVerificationKeyHex);
}

// `*this` is copied into `fetch`'s by-value parameter, so the coroutine owns its own copy;
// `table_` and `clock_` stay pointers, so those objects must still outlive it.
QCoro::Task<> RelyingPartyDirectory::sync() const {
    return fetch(*this);
}

QCoro::Task<> RelyingPartyDirectory::fetch(RelyingPartyDirectory self) {
    // Declared outside the try so the client can still be closed after a failure.
    std::unique_ptr<HttpClient> client;
    try {
        client = self.clients_();
        HttpRequest request;
        request.url = "https://" + self.serviceHost_ + "/api/corvane/relying-parties";
        request.headers = {{"Accept", "application/json"}};
        request.totalTimeout = kFetchTimeout;
        const HttpResponse response = co_await client->send(std::move(request));
        // Any other status falls through and leaves the table untouched.
        if (response.status == 200) {
            const Json document = parseJson(responseText(response));
            const Trust trust{self.verificationKey_, self.table_->trustedDomain()};
            self.table_->mergeDirectory(verify(document, trust, *self.clock_));
        }
    } catch (...) {
        // A directory that cannot be had changes nothing; the built-in rows still stand.
    }
    // Runs after both success and a swallowed failure; the client is null only when the factory
    // itself threw.
    if (client) {
        client->close();
    }
}

std::string RelyingPartyDirectory::canonicalPayload(const Json& issuedAt, const Json& parties) {
    return directoryCanonicalPayload(issuedAt, parties);
}

std::vector<TrustedRelyingParty> RelyingPartyDirectory::verify(const Json& document,
                                                               const Trust& trust,
                                                               const Clock& clock) {
    if (!document.is_object()) {
        malformedDirectory();
    }
    const auto algorithm = document.find("algorithm");
    if (algorithm == document.end() || *algorithm != "Ed25519") {
        throw FormatError("Unsupported directory algorithm");
    }
    const auto issuedAt = document.find("issuedAt");
    const auto signature = document.find("signature");
    const auto parties = document.find("parties");
    if (issuedAt == document.end() || !isJsonInteger(*issuedAt) || signature == document.end() ||
        !signature->is_string() || parties == document.end() || !parties->is_array()) {
        malformedDirectory();
    }
    const std::int64_t issued = issuedAt->get<std::int64_t>();
    const std::int64_t now = epochSeconds(clock.now());
    if (issued > now + kFutureSkewSeconds || issued < now - kMaximumAgeSeconds) {
        throw FormatError("Relying-party directory is stale");
    }
    // The signature is checked over text rebuilt from the parsed `issuedAt` and `parties`, not
    // over the fetched bytes. `directorySignedMessage` turns that text into the message that is
    // verified.
    const std::string canonical = canonicalPayload(*issuedAt, *parties);
    const Bytes message = directorySignedMessage(canonical);

    // A Base64url decode failure and a wrong length both surface as the same "Invalid directory
    // signature" error.
    Bytes signatureBytes;
    try {
        signatureBytes = fromBase64Url(signature->get<std::string>());
    } catch (const FormatError&) {
        throw FormatError("Invalid directory signature");
    }
    if (signatureBytes.size() != kEd25519SignatureSize) {
        throw FormatError("Invalid directory signature");
    }
    if (!Crypto::ed25519Verify(trust.verificationKey, message, signatureBytes)) {
        throw FormatError("Relying-party directory signature failed");
    }
    std::vector<TrustedRelyingParty> verified;
    // Non-object rows are skipped rather than rejected, while object rows that fail `partyOf`
    // abort the whole document.
    for (const Json& row : *parties) {
        if (row.is_object()) {
            verified.push_back(partyOf(row, trust.trustedDomain));
        }
    }
    return verified;
}

}  // namespace corvane
