/*
 * Converts TOTP accounts to and from JSON and hashes them. The algorithm travels as its wire name:
 * toJson writes it through wireName, and fromJson reads it back through parseTotpAlgorithm, which
 * accepts any letter case. The other six members pass through requireString and requireInteger
 * unchanged. The hash folds in every member that the defaulted equality compares, so equal
 * accounts hash alike.
 */
#include "core/auth_account.h"

#include "core/ascii_upper_case.h"
#include "core/error.h"
#include "core/hash_combine.h"

namespace corvane {

std::string_view wireName(TotpAlgorithm algorithm) {
    switch (algorithm) {
        case TotpAlgorithm::sha1:
            return "SHA1";
        case TotpAlgorithm::sha256:
            return "SHA256";
        case TotpAlgorithm::sha512:
            return "SHA512";
    }
    // Reached only for a value outside the three enumerators.
    return "SHA1";
}

TotpAlgorithm parseTotpAlgorithm(std::string_view text) {
    // No algorithm name holds a "?", so any other character fails the match.
    const std::string upper = upperCaseTowardAscii(text, '?', /*dropWhiteSpace=*/false);
    // For example, "sha256" upper-cases to "SHA256" and matches, while "sha1 " keeps its space and
    // matches nothing.
    for (TotpAlgorithm candidate :
         {TotpAlgorithm::sha1, TotpAlgorithm::sha256, TotpAlgorithm::sha512}) {
        if (upper == wireName(candidate)) {
            return candidate;
        }
    }
    throw FormatError("Unsupported TOTP algorithm: " + std::string(text));
}

Json AuthAccount::toJson() const {
    Json json = Json::object();
    json["id"] = id;
    json["issuer"] = issuer;
    json["label"] = label;
    json["secret"] = secret;
    json["algorithm"] = std::string(wireName(algorithm));
    json["digits"] = digits;
    json["period"] = period;
    return json;
}

AuthAccount AuthAccount::fromJson(const Json& object) {
    requireObject(object, "Account");
    AuthAccount account;
    account.id = requireString(object, "id");
    account.issuer = requireString(object, "issuer");
    account.label = requireString(object, "label");
    account.secret = requireString(object, "secret");
    account.algorithm = parseTotpAlgorithm(requireString(object, "algorithm"));
    account.digits = requireInteger(object, "digits");
    account.period = requireInteger(object, "period");
    return account;
}

}  // namespace corvane

std::size_t std::hash<corvane::AuthAccount>::operator()(
    const corvane::AuthAccount& account) const noexcept {
    std::size_t seed = 0;
    corvane::hashCombine(seed, account.id);
    corvane::hashCombine(seed, account.issuer);
    corvane::hashCombine(seed, account.label);
    corvane::hashCombine(seed, account.secret);
    // The enum is hashed by its underlying number, so the hash follows the declared indices 0 to
    // 2.
    corvane::hashCombine(seed, static_cast<int>(account.algorithm));
    corvane::hashCombine(seed, account.digits);
    corvane::hashCombine(seed, account.period);
    return seed;
}
