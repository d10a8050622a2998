#include "core/json.h"

#include <bit>
#include <limits>
#include <optional>

#include "core/error.h"
#include "core/text.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace corvane {

namespace {

// Whether a byte may stand in a JSON string literal exactly as it is written, with no escape and
// no UTF-8 check (printable ASCII other than the quote and the backslash).
bool isPlainStringByte(unsigned char c) {
    return c >= 0x20 && c < 0x80 && c != '"' && c != '\\';
}

// How many bytes at the start of `text` are plain. Long runs (Base64 blobs of megabytes) are
// checked sixteen bytes to a step where the processor has SSE2, without a branch per byte.
std::size_t plainPrefixLength(std::string_view text) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
    std::size_t at = 0;
#if defined(__SSE2__)
    const __m128i space = _mm_set1_epi8(0x20);
    const __m128i quote = _mm_set1_epi8('"');
    const __m128i backslash = _mm_set1_epi8('\\');
    for (; at + 16 <= text.size(); at += 16) {
        const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + at));
        // As signed bytes, everything from 0x80 up is negative and so below the space too.
        const __m128i stop = _mm_or_si128(
            _mm_cmplt_epi8(block, space),
            _mm_or_si128(_mm_cmpeq_epi8(block, quote), _mm_cmpeq_epi8(block, backslash)));
        if (const int mask = _mm_movemask_epi8(stop); mask != 0) {
            return at + static_cast<std::size_t>(std::countr_zero(static_cast<unsigned>(mask)));
        }
    }
#endif
    while (at < text.size() && isPlainStringByte(bytes[at])) {
        ++at;
    }
    return at;
}

bool isPlainString(std::string_view text) {
    return plainPrefixLength(text) == text.size();
}

// Reads the text of the literal that opens at `at` (on its quote) when it has no escapes and no
// byte above ASCII; none otherwise. `at` ends just past the closing quote.
std::optional<std::string_view> readPlainString(std::string_view text, std::size_t& at) {
    const std::size_t start = at + 1;
    const std::size_t end = start + plainPrefixLength(text.substr(start));
    if (end >= text.size() || text[end] != '"') {
        return std::nullopt;
    }
    at = end + 1;
    return text.substr(start, end - start);
}

void skipWhiteSpace(std::string_view text, std::size_t& at) {
    while (at < text.size() &&
           (text[at] == ' ' || text[at] == '\t' || text[at] == '\n' || text[at] == '\r')) {
        ++at;
    }
}

// Backup envelopes and most service answers are one flat object whose long strings (Base64)
// need no unescaping; the general parser spends about ten nanoseconds on every byte of them.
// This reads such a document in one plain scan, its strings left in place. It answers none for
// anything else (nesting, escapes, non-ASCII, repeated keys, malformed text), which then goes to
// the general parser, so every result is the one that parser gives.
std::optional<std::vector<JsonMember>> readFlatPlainMembers(std::string_view text) {
    std::size_t at = 0;
    skipWhiteSpace(text, at);
    if (at >= text.size() || text[at] != '{') {
        return std::nullopt;
    }
    ++at;
    std::vector<JsonMember> members;
    skipWhiteSpace(text, at);
    if (at < text.size() && text[at] == '}') {
        ++at;
    } else {
        while (true) {
            if (at >= text.size() || text[at] != '"') {
                return std::nullopt;
            }
            const auto key = readPlainString(text, at);
            if (!key) {
                return std::nullopt;
            }
            skipWhiteSpace(text, at);
            if (at >= text.size() || text[at] != ':') {
                return std::nullopt;
            }
            ++at;
            skipWhiteSpace(text, at);
            if (at >= text.size()) {
                return std::nullopt;
            }
            JsonMember member;
            member.key = *key;
            if (text[at] == '"') {
                member.text = readPlainString(text, at);
                if (!member.text) {
                    return std::nullopt;
                }
            } else if (text[at] == '{' || text[at] == '[') {
                return std::nullopt;
            } else {
                // A number, true, false or null: short, so the general parser reads it.
                const std::size_t end = text.find_first_of(",} \t\n\r", at);
                // Only the letters of a number or literal; anything else (a NUL byte, which
                // nlohmann takes for the end of its input) goes to the general parser.
                if (end == std::string_view::npos ||
                    text.substr(at, end - at).find_first_not_of("0123456789+-.eEtruefalsn") !=
                        std::string_view::npos) {
                    return std::nullopt;
                }
                member.value = Json::parse(text.begin() + static_cast<std::ptrdiff_t>(at),
                                           text.begin() + static_cast<std::ptrdiff_t>(end), nullptr,
                                           /*allow_exceptions=*/false);
                if (member.value.is_discarded()) {
                    return std::nullopt;
                }
                at = end;
            }
            if (findMember(members, member.key) != nullptr) {
                return std::nullopt;
            }
            members.push_back(std::move(member));
            skipWhiteSpace(text, at);
            if (at < text.size() && text[at] == ',') {
                ++at;
                skipWhiteSpace(text, at);
                continue;
            }
            if (at < text.size() && text[at] == '}') {
                ++at;
                break;
            }
            return std::nullopt;
        }
    }
    skipWhiteSpace(text, at);
    if (at != text.size()) {
        return std::nullopt;
    }
    return members;
}

Json parseGeneral(std::string_view text) {
    Json value = Json::parse(text.begin(), text.end(), nullptr, /*allow_exceptions=*/false);
    if (value.is_discarded()) {
        throw FormatError("Invalid JSON");
    }
    return value;
}

// The compact text of a flat object of scalars whose strings are plain, written in one pass; none
// for any other value. Same text as the general writer.
std::optional<std::string> dumpFlatPlainObject(const Json& value) {
    if (!value.is_object()) {
        return std::nullopt;
    }
    std::size_t size = 2;
    for (const auto& [key, member] : value.items()) {
        if (member.is_structured() || member.is_binary() || !isPlainString(key) ||
            (member.is_string() && !isPlainString(member.get_ref<const std::string&>()))) {
            return std::nullopt;
        }
        size += key.size() + 4 +
                (member.is_string() ? member.get_ref<const std::string&>().size() + 2 : 24);
    }
    std::string out;
    out.reserve(size);
    out.push_back('{');
    bool first = true;
    for (const auto& [key, member] : value.items()) {
        if (!first) {
            out.push_back(',');
        }
        first = false;
        out.push_back('"');
        out.append(key);
        out += "\":";
        if (member.is_string()) {
            out.push_back('"');
            out.append(member.get_ref<const std::string&>());
            out.push_back('"');
        } else {
            out.append(member.dump());
        }
    }
    out.push_back('}');
    return out;
}

}  // namespace

Json parseJson(std::string_view text) {
    if (auto members = readFlatPlainMembers(text)) {
        Json object = Json::object();
        for (auto& member : *members) {
            object.emplace(std::string(member.key),
                           member.text ? Json(std::string(*member.text)) : std::move(member.value));
        }
        return object;
    }
    return parseGeneral(text);
}

std::vector<JsonMember> readObjectMembers(std::string_view text, const char* what, Json& storage) {
    if (auto members = readFlatPlainMembers(text)) {
        return std::move(*members);
    }
    storage = parseGeneral(text);
    requireObject(storage, what);
    std::vector<JsonMember> members;
    for (const auto& [key, value] : storage.items()) {
        JsonMember member;
        member.key = key;
        if (value.is_string()) {
            member.text = value.get_ref<const std::string&>();
        } else {
            member.value = value;
        }
        members.push_back(std::move(member));
    }
    return members;
}

const JsonMember* findMember(const std::vector<JsonMember>& members, std::string_view key) {
    for (const auto& member : members) {
        if (member.key == key) {
            return &member;
        }
    }
    return nullptr;
}

std::string dumpCompact(const Json& value) {
    if (auto flat = dumpFlatPlainObject(value)) {
        return std::move(*flat);
    }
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
    // A plain prefix is ASCII and needs no escapes: only the rest is checked and scanned (nothing,
    // for a Base64 blob).
    const std::size_t plain = plainPrefixLength(text);
    if (!isValidUtf8(text.substr(plain))) {
        throw FormatError("Text is not valid UTF-8");
    }
    static constexpr char kHex[] = "0123456789abcdef";
    out.push_back('"');
    std::size_t plainStart = 0;
    for (std::size_t i = plain; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (isPlainStringByte(c)) {
            // A plain run (all of a Base64 blob) is passed over a block at a time.
            i += plainPrefixLength(text.substr(i)) - 1;
            continue;
        }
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
