#pragma once

#include <functional>
#include <string>

#include "core/json.h"

namespace corvane {

// One saved login of the vault. An immutable value: edits build a new one.
struct LoginItem {
    std::string id;        // identity within the vault; replace and delete match on it
    std::string title;     // display title
    std::string username;  // user name or e-mail
    std::string password;  // the password as typed
    std::string url;       // site address
    std::string note;      // free text

    // JSON object with all six members in order, empty texts included.
    Json toJson() const;
    // "id" is a required string; the others may be absent or null (read as "").
    static LoginItem fromJson(const Json& object);
    // 16 secure random bytes as 32 lower-case hexadecimal digits.
    static std::string newId();

    friend bool operator==(const LoginItem&, const LoginItem&) = default;
};

}  // namespace corvane

template <>
struct std::hash<corvane::LoginItem> {
    std::size_t operator()(const corvane::LoginItem& login) const noexcept;
};
