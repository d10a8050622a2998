/*
 * Converts VaultContents to and from JSON. toJson builds a Json tree, and fromJson checks a tree
 * and decodes each entry through AuthAccount::fromJson and LoginItem::fromJson. fromJsonText hands
 * the text to the streaming reader in vault_json_reader. toJsonText writes the compact text by
 * hand, so its literal keys and their order must stay byte-identical to dumpCompact(toJson()): a
 * field added to an entry's toJson needs a matching line here.
 */
#include "core/vault_contents.h"

#include "core/error.h"
#include "core/vault_json_reader.h"

namespace corvane {

Json VaultContents::toJson() const {
    Json accountList = Json::array();
    for (const AuthAccount& account : accounts) {
        accountList.push_back(account.toJson());
    }
    Json loginList = Json::array();
    for (const LoginItem& login : logins) {
        loginList.push_back(login.toJson());
    }
    Json json = Json::object();
    // The version written is always 2, so a vault read as version 1 is saved back as version 2.
    json["v"] = 2;
    json["accounts"] = std::move(accountList);
    json["logins"] = std::move(loginList);
    return json;
}

VaultContents VaultContents::fromJson(const Json& object) {
    requireObject(object, "Vault");
    const auto version = object.find("v");
    // A missing "v", a non-numeric "v" or any number other than 1 or 2 fails here, before any
    // entry is looked at.
    if (version == object.end() || !version->is_number() || (*version != 1 && *version != 2)) {
        throw FormatError("Unsupported vault version");
    }
    const auto accountList = object.find("accounts");
    // "accounts" is required and must be an array, while "logins" below is optional.
    if (accountList == object.end() || !accountList->is_array()) {
        throw FormatError("Invalid vault contents");
    }
    VaultContents contents;
    contents.accounts.reserve(accountList->size());
    for (const Json& element : *accountList) {
        // A bad entry throws out of the loop, so no partly filled contents are ever returned.
        contents.accounts.push_back(AuthAccount::fromJson(element));
    }
    const auto loginList = object.find("logins");
    // A missing or non-array "logins" leaves the list empty instead of failing.
    if (loginList != object.end() && loginList->is_array()) {
        contents.logins.reserve(loginList->size());
        for (const Json& element : *loginList) {
            contents.logins.push_back(LoginItem::fromJson(element));
        }
    }
    return contents;
}

VaultContents VaultContents::fromJsonText(std::string_view text) {
    // No notObjectMessage is passed, so text that is not an object fails with the TypeError.
    return readVaultJson(text);
}

std::string VaultContents::toJsonText() const {
    // Written directly rather than through a Json tree: the same bytes as dumpCompact(toJson()),
    // in a fraction of the time for a large vault.
    std::size_t estimate = 40;
    // The estimate is only a reservation: 110 and 80 roughly cover each entry's keys, quotes and
    // numbers. Escaping can make the text longer, and the string then simply grows.
    for (const AuthAccount& a : accounts) {
        estimate += 110 + a.id.size() + a.issuer.size() + a.label.size() + a.secret.size();
    }
    for (const LoginItem& l : logins) {
        estimate += 80 + l.id.size() + l.title.size() + l.username.size() + l.password.size() +
                    l.url.size() + l.note.size();
    }
    std::string out;
    out.reserve(estimate);
    out += R"({"v":2,"accounts":[)";
    for (std::size_t i = 0; i < accounts.size(); ++i) {
        const AuthAccount& a = accounts[i];
        // Every element but the first is preceded by a comma.
        out += i == 0 ? R"({"id":)" : R"(,{"id":)";
        appendJsonString(out, a.id);
        out += R"(,"issuer":)";
        appendJsonString(out, a.issuer);
        out += R"(,"label":)";
        appendJsonString(out, a.label);
        out += R"(,"secret":)";
        appendJsonString(out, a.secret);
        out += R"(,"algorithm":")";
        // The algorithm name goes between literal quotes without passing through
        // appendJsonString's escaping.
        out += wireName(a.algorithm);
        out += R"(","digits":)";
        // digits and period are written as plain decimal integers.
        out += std::to_string(a.digits);
        out += R"(,"period":)";
        out += std::to_string(a.period);
        out += '}';
    }
    out += R"(],"logins":[)";
    for (std::size_t i = 0; i < logins.size(); ++i) {
        const LoginItem& l = logins[i];
        out += i == 0 ? R"({"id":)" : R"(,{"id":)";
        appendJsonString(out, l.id);
        out += R"(,"title":)";
        appendJsonString(out, l.title);
        out += R"(,"username":)";
        appendJsonString(out, l.username);
        out += R"(,"password":)";
        appendJsonString(out, l.password);
        out += R"(,"url":)";
        appendJsonString(out, l.url);
        out += R"(,"note":)";
        appendJsonString(out, l.note);
        out += '}';
    }
    out += "]}";
    return out;
}

}  // namespace corvane
