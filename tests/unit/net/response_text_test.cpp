/*
 * Tests responseText, which turns a response body into UTF-8 by the charset of its Content-Type.
 * Each case goes through both overloads: one takes a kept response whose body must stay unchanged,
 * and the other takes a temporary response.
 */
#include <gtest/gtest.h>

#include "core/error.h"
#include "net/http_client.h"

namespace corvane {
namespace {

// Builds a 200 response whose Content-Type header is present only when one is given.
HttpResponse withType(std::optional<std::string> contentType, std::string body) {
    HttpResponse response;
    response.status = 200;
    if (contentType) {
        response.headers = {{"Content-Type", *contentType}};
    }
    response.body = std::move(body);
    return response;
}

TEST(ResponseText, DecodesByTheDeclaredCharset) {
    struct Case {
        std::optional<std::string> contentType;
        std::string body;
        std::string text;
    };
    // JSON with no charset is read as UTF-8, and the media type is matched case-insensitively. A
    // quoted charset value is accepted. The iso-8859-1 byte 0xE9 becomes C3 A9. text/plain, and a
    // missing type, read 0xE9 the same way.
    const std::vector<Case> cases = {
        {"application/json", "\xc3\xa9", "\xc3\xa9"},
        {"Application/JSON", "\xc3\xa9", "\xc3\xa9"},
        {"application/json; charset=\"UTF-8\"", "\xc3\xa9", "\xc3\xa9"},
        {"application/json; charset=iso-8859-1", "\xe9", "\xc3\xa9"},
        {"text/plain", "\xe9", "\xc3\xa9"},
        {std::nullopt, "\xe9", "\xc3\xa9"},
        {"text/plain; charset=us-ascii", "abc", "abc"},
    };
    for (const auto& c : cases) {
        const HttpResponse kept = withType(c.contentType, c.body);
        EXPECT_EQ(responseText(kept), c.text) << c.contentType.value_or("(none)");
        EXPECT_EQ(kept.body, c.body);
        // The overload that may take the body over gives the same text.
        EXPECT_EQ(responseText(withType(c.contentType, c.body)), c.text)
            << c.contentType.value_or("(none)");
    }
}

TEST(ResponseText, RefusesBytesTheCharsetCannotHoldAndUnknownCharsets) {
    // The refused cases are: 0xE9 alone, which is not UTF-8 for JSON; an encoded surrogate, ED A0
    // 80; a byte above 0x7F under us-ascii; and an unknown charset, which fails even for a body of
    // "{}".
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"application/json", "\xe9"},
        {"application/json; charset=utf-8", "\xed\xa0\x80"},
        {"text/plain; charset=us-ascii", "\xe9"},
        {"application/json; charset=koi8-r", "{}"},
    };
    for (const auto& [type, body] : cases) {
        const HttpResponse kept = withType(type, body);
        EXPECT_THROW(responseText(kept), FormatError) << type;
        EXPECT_THROW(responseText(withType(type, body)), FormatError) << type;
    }
}

}  // namespace
}  // namespace corvane
