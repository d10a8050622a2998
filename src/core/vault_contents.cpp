#include "core/vault_contents.h"

#include "core/error.h"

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
    json["v"] = 2;
    json["accounts"] = std::move(accountList);
    json["logins"] = std::move(loginList);
    return json;
}

VaultContents VaultContents::fromJson(const Json& object) {
    requireObject(object, "Vault");
    const auto version = object.find("v");
    if (version == object.end() || !version->is_number() ||
        (*version != 1 && *version != 2)) {
        throw FormatError("Unsupported vault version");
    }
    const auto accountList = object.find("accounts");
    if (accountList == object.end() || !accountList->is_array()) {
        throw FormatError("Invalid vault contents");
    }
    VaultContents contents;
    contents.accounts.reserve(accountList->size());
    for (const Json& element : *accountList) {
        contents.accounts.push_back(AuthAccount::fromJson(element));
    }
    const auto loginList = object.find("logins");
    if (loginList != object.end() && loginList->is_array()) {
        contents.logins.reserve(loginList->size());
        for (const Json& element : *loginList) {
            contents.logins.push_back(LoginItem::fromJson(element));
        }
    }
    return contents;
}

VaultContents VaultContents::fromJsonText(std::string_view text) { return fromJson(parseJson(text)); }

std::string VaultContents::toJsonText() const { return dumpCompact(toJson()); }

}  // namespace corvane
