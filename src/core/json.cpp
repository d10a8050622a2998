#include "core/json.h"

#include <limits>

#include "core/error.h"
#include "core/text.h"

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

void throwNotObject(const char* what) {
    throw TypeError(std::string(what) + " must be a JSON object");
}

void throwNotString(const char* key) {
    throw TypeError(std::string("\"") + key + "\" must be a string");
}

void throwNotInteger(const char* key) {
    throw TypeError(std::string("\"") + key + "\" must be an integer");
}

const Json& requireObject(const Json& value, const char* what) {
    if (!value.is_object()) {
        throwNotObject(what);
    }
    return value;
}

std::string requireString(const Json& object, const char* key) {
    const auto it = object.find(key);
    if (it == object.end() || !it->is_string()) {
        throwNotString(key);
    }
    return it->get<std::string>();
}

std::int64_t requireInteger(const Json& object, const char* key) {
    const auto it = object.find(key);
    if (it == object.end() || !isJsonInteger(*it)) {
        throwNotInteger(key);
    }
    return it->get<std::int64_t>();
}

void appendJsonString(std::string& out, std::string_view text) {
    if (!isValidUtf8(text)) {
        throw FormatError("Text is not valid UTF-8");
    }
    static constexpr char kHex[] = "0123456789abcdef";
    out.push_back('"');
    std::size_t plainStart = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c >= 0x20 && c != '"' && c != '\\') {
            continue;
        }
        out.append(text.substr(plainStart, i - plainStart));
        plainStart = i + 1;
        switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\b':
                out += "\\b";
                break;
            case '\f':
                out += "\\f";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            default:
                out += "\\u00";
                out.push_back(kHex[c >> 4]);
                out.push_back(kHex[c & 0x0f]);
                break;
        }
    }
    out.append(text.substr(plainStart));
    out.push_back('"');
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
