/*
 * Turns raw HTTP responses into UTF-8 text and service error messages, and builds the time-out
 * messages. The text path runs responseText → checkedDecoding → parseContentType over the
 * Content-Type header found by HttpResponse::header. checkedDecoding either validates the body as
 * it stands or picks a Latin-1 conversion. serviceErrorText reuses responseText and falls back to
 * the caller's text on any such failure.
 */
#include "net/http_client.h"

#include <cstdio>

#include "core/error.h"
#include "core/json.h"
#include "core/text.h"

namespace corvane {
namespace {

// Whole seconds print as an integer, singular only for exactly 1000 ms. Other values use three
// significant digits: 1500 ms gives "1.5 seconds" and 12345 ms gives "12.3 seconds".
std::string describeLimit(std::chrono::milliseconds limit) {
    const auto ms = limit.count();
    if (ms % 1000 == 0) {
        return std::to_string(ms / 1000) + (ms == 1000 ? " second" : " seconds");
    }
    char text[32];
    std::snprintf(text, sizeof text, "%.3g seconds", static_cast<double>(ms) / 1000.0);
    return text;
}

// Names the wait that ran out: the head of the response, or the whole exchange.
std::string timeoutMessage(HttpTimeoutError::Phase phase, std::chrono::milliseconds limit) {
    if (phase == HttpTimeoutError::Phase::responseHead) {
        return "The service did not start to answer within " + describeLimit(limit);
    }
    return "The request did not complete within " + describeLimit(limit);
}

// Only spaces and tabs are trimmed; an all-blank piece becomes empty.
std::string trimmedAscii(std::string_view text) {
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string_view::npos) {
        return {};
    }
    const auto last = text.find_last_not_of(" \t");
    return std::string(text.substr(first, last - first + 1));
}

// The media type and the charset parameter of a Content-Type value, both lower-cased.
std::pair<std::string, std::optional<std::string>> parseContentType(std::string_view value) {
    std::string mediaType;
    std::optional<std::string> charset;
    std::size_t start = 0;
    bool first = true;
    // The `<=` lets the piece after the last ';' (or the whole value when there is none) be
    // handled, since find then returns npos and is clamped to the size. For "text/html;
    // charset=\"UTF-8\"" this yields "text/html" and "utf-8"; an empty value yields an empty media
    // type.
    while (start <= value.size()) {
        const auto end = std::min(value.find(';', start), value.size());
        const std::string piece = trimmedAscii(value.substr(start, end - start));
        if (first) {
            mediaType = toLowerAscii(piece);
            first = false;
        } else if (const auto equals = piece.find('='); equals != std::string::npos) {
            if (toLowerAscii(trimmedAscii(piece.substr(0, equals))) == "charset") {
                std::string name = trimmedAscii(piece.substr(equals + 1));
                // Quotes are stripped only when both ends carry one.
                if (name.size() >= 2 && name.front() == '"' && name.back() == '"') {
                    name = name.substr(1, name.size() - 2);
                }
                // A later charset parameter replaces an earlier one.
                charset = toLowerAscii(name);
            }
        }
        start = end + 1;
    }
    return {mediaType, charset};
}

std::string latin1ToUtf8(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size());
    for (const char c : bytes) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x80) {
            out.push_back(c);
        } else {
            // A Latin-1 byte is the code point of the same value, encoded in two UTF-8 bytes: 0xE9
            // becomes 0xC3 0xA9.
            out.push_back(static_cast<char>(0xc0 | (byte >> 6)));
            out.push_back(static_cast<char>(0x80 | (byte & 0x3f)));
        }
    }
    return out;
}

}  // namespace

HttpTimeoutError::HttpTimeoutError(Phase phase, std::chrono::milliseconds limit)
    : StateError(timeoutMessage(phase, limit)), phase_(phase) {}

// A linear scan in received order, so duplicates resolve to the first.
std::optional<std::string> HttpResponse::header(std::string_view name) const {
    const std::string wanted = toLowerAscii(name);
    for (const auto& [key, value] : headers) {
        if (toLowerAscii(key) == wanted) {
            return value;
        }
    }
    return std::nullopt;
}

namespace {

// How a body becomes UTF-8 text.
enum class BodyDecoding { asIs, latin1 };

// How the body is read under the charset its content type declares; a FormatError when the
// charset is unknown or the bytes are not valid in it.
BodyDecoding checkedDecoding(const HttpResponse& response) {
    const auto [mediaType, declared] =
        parseContentType(response.header("Content-Type").value_or(""));
    // A declared charset wins. Without one, JSON is taken as UTF-8 and every other type, including
    // a missing header, as ISO-8859-1.
    const std::string charset =
        declared.value_or(mediaType == "application/json" ? "utf-8" : "iso-8859-1");
    if (charset == "utf-8" || charset == "utf8") {
        if (!isValidUtf8(response.body)) {
            throw FormatError("Response body is not valid UTF-8");
        }
        return BodyDecoding::asIs;
    }
    if (charset == "iso-8859-1" || charset == "latin1" || charset == "l1" ||
        charset == "iso_8859-1" || charset == "iso-ir-100" || charset == "cp819" ||
        charset == "ibm819" || charset == "csisolatin1") {
        return BodyDecoding::latin1;
    }
    if (charset == "us-ascii" || charset == "ascii" || charset == "iso646-us") {
        for (const char c : response.body) {
            if (static_cast<unsigned char>(c) >= 0x80) {
                throw FormatError("Response body is not valid ASCII");
            }
        }
        return BodyDecoding::asIs;
    }
    // Any other name, such as "utf-16", is refused rather than guessed.
    throw FormatError("Unsupported response character set \"" + charset + "\"");
}

}  // namespace

std::string responseText(const HttpResponse& response) {
    if (checkedDecoding(response) == BodyDecoding::latin1) {
        return latin1ToUtf8(response.body);
    }
    return response.body;
}

// Takes the body over without a copy when no conversion is needed.
std::string responseText(HttpResponse&& response) {
    if (checkedDecoding(response) == BodyDecoding::latin1) {
        return latin1ToUtf8(response.body);
    }
    return std::move(response.body);
}

// A JSON body that is not an object, or lacks a string "error" member, also returns the fallback.
std::string serviceErrorText(const HttpResponse& response, std::string fallback) {
    try {
        const Json body = parseJson(responseText(response));
        if (body.is_object()) {
            if (const auto error = body.find("error"); error != body.end() && error->is_string()) {
                return error->get<std::string>();
            }
        }
    } catch (const CorvaneError&) {
        // A body that is not JSON (or not text) keeps the fallback.
    }
    return fallback;
}

}  // namespace corvane
