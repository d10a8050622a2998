#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace corvane {

// JSON value whose objects keep their members in insertion order (key order is part of every
// format of the system).
using Json = nlohmann::ordered_json;

// Parses JSON text; malformed text or invalid UTF-8 fails with a FormatError.
Json parseJson(std::string_view text);
// One member of a JSON object, its strings as views (see readObjectMembers).
struct JsonMember {
    std::string_view key;
    std::optional<std::string_view> text;  // the value when it is a string
    Json value;                            // the value when it is not a string
};
// The members of the JSON object `text`, in order, without copying its strings: the views point
// into `text` when it is a flat object whose strings are plain ASCII without escapes (a Base64
// blob of megabytes), otherwise into `storage`, which then holds the general parser's result.
// FormatError as parseJson; TypeError "<what> must be a JSON object" for any other value.
std::vector<JsonMember> readObjectMembers(std::string_view text, const char* what, Json& storage);
// The first member named `key`, or null.
const JsonMember* findMember(const std::vector<JsonMember>& members, std::string_view key);
// The compact encoding (no white space), UTF-8, non-ASCII characters written as they are.
std::string dumpCompact(const Json& value);
// The encoding indented by two spaces.
std::string dumpIndented(const Json& value);

// The member as text; absent or of another type fails with a TypeError naming the key.
std::string requireString(const Json& object, const char* key);
// The member as a JSON integer (7, not 7.0) that fits 64 bits; otherwise a TypeError.
std::int64_t requireInteger(const Json& object, const char* key);
// The member as text when present and not null, `fallback` when absent or null; a TypeError
// when present with another type.
std::string optionalString(const Json& object, const char* key, std::string fallback = {});
// True when the value is a JSON integer that fits a signed 64-bit number.
bool isJsonInteger(const Json& value);
// The object itself; a TypeError when the value is not a JSON object.
const Json& requireObject(const Json& value, const char* what);

// The TypeErrors of the accessors above, for readers that do not build a Json tree.
[[noreturn]] void throwNotObject(const char* what);
[[noreturn]] void throwNotString(const char* key);
[[noreturn]] void throwNotInteger(const char* key);

// Appends `text` to `out` as a JSON string literal, escaped exactly as `dumpCompact` does;
// FormatError when the text is not valid UTF-8.
void appendJsonString(std::string& out, std::string_view text);

}  // namespace corvane
