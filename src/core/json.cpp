#include "core/json.h"

#include <limits>

#include "core/error.h"

namespace corvane {

Json parseJson(std::string_view text) {
    Json value = Json::parse(text.begin(), text.end(), nullptr, /*allow_exceptions=*/false);
    if (value.is_discarded()) {
        throw FormatError("Invalid JSON");
    }
    return value;
}

std::string dumpCompact(const Json& value) {
    try {
        return value.dump();
    } catch (const nlohmann::json::exception&) {
        throw FormatError("Text is not valid UTF-8");
    }
}

std::string dumpIndented(const Json& value) {
    try {
        return value.dump(2);
    } catch (const nlohmann::json::exception&) {
        throw FormatError("Text is not valid UTF-8");
    }
}

bool isJsonInteger(const Json& value) {
    if (value.is_number_unsigned()) {
        return value.get<std::uint64_t>() <=
               static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
    }
    return value.is_number_integer();
}

const Json& requireObject(const Json& value, const char* what) {
    if (!value.is_object()) {
        throw TypeError(std::string(what) + " must be a JSON object");
    }
    return value;
}

std::string requireString(const Json& object, const char* key) {
    const auto it = object.find(key);
    if (it == object.end() || !it->is_string()) {
        throw TypeError(std::string("\"") + key + "\" must be a string");
    }
    return it->get<std::string>();
}

std::int64_t requireInteger(const Json& object, const char* key) {
    const auto it = object.find(key);
    if (it == object.end() || !isJsonInteger(*it)) {
        throw TypeError(std::string("\"") + key + "\" must be an integer");
    }
    return it->get<std::int64_t>();
}

std::string optionalString(const Json& object, const char* key, std::string fallback) {
    const auto it = object.find(key);
    if (it == object.end() || it->is_null()) {
        return fallback;
    }
    if (!it->is_string()) {
        throw TypeError(std::string("\"") + key + "\" must be a string");
    }
    return it->get<std::string>();
}

}  // namespace corvane
