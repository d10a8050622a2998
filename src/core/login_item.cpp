/*
 * Converts a login to and from its JSON object and hashes it; toJson and fromJson use the same six
 * keys, so a written item reads back equal.
 */
#include "core/login_item.h"

#include "core/bytes.h"
#include "core/crypto_basics.h"
#include "core/hash_combine.h"

namespace corvane {

Json LoginItem::toJson() const {
    Json json = Json::object();
    json["id"] = id;
    json["title"] = title;
    json["username"] = username;
    json["password"] = password;
    json["url"] = url;
    json["note"] = note;
    return json;
}

LoginItem LoginItem::fromJson(const Json& object) {
    // Fails with a TypeError "Login must be a JSON object" before any member is read.
    requireObject(object, "Login");
    LoginItem login;
    login.id = requireString(object, "id");
    login.title = optionalString(object, "title");
    login.username = optionalString(object, "username");
    login.password = optionalString(object, "password");
    login.url = optionalString(object, "url");
    login.note = optionalString(object, "note");
    return login;
}

std::string LoginItem::newId() {
    return toHex(secureRandomBytes(16));
}

}  // namespace corvane

std::size_t std::hash<corvane::LoginItem>::operator()(
    const corvane::LoginItem& login) const noexcept {
    // Combines all six fields in declaration order, the same fields the defaulted == compares, so
    // equal items give equal hashes.
    std::size_t seed = 0;
    corvane::hashCombine(seed, login.id);
    corvane::hashCombine(seed, login.title);
    corvane::hashCombine(seed, login.username);
    corvane::hashCombine(seed, login.password);
    corvane::hashCombine(seed, login.url);
    corvane::hashCombine(seed, login.note);
    return seed;
}
