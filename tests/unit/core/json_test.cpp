// parseJson and dumpCompact take a one-pass road for flat objects of plain strings; every
// document must come out exactly as the general nlohmann parser and writer give it.
#include <gtest/gtest.h>

#include "core/error.h"
#include "core/json.h"

namespace corvane {
namespace {

// A long 100000-byte string, all number kinds, escapes, UTF-8, nesting, duplicate keys, non-object
// documents and many malformed texts are each run through both parsers.
TEST(JsonTest, ParsesEveryDocumentAsTheGeneralParserDoes) {
    const std::string longBlob(100000, 'Q');
    const std::vector<std::string> documents = {
        R"({})",
        R"(  { }  )",
        R"({"encryptedBlob":")" + longBlob +
            R"(","revision":3,"createdAt":"2026-01-01T00:00:00Z"})",
        "{\n \"a\" : 1 ,\t\"b\":-2.5e3, \"c\":true,\"d\":false,\"e\":null ,\"f\":\"\"}\r\n",
        R"({"big":18446744073709551615,"neg":-9223372036854775808,"frac":1.0})",
        R"({"escaped":"a\"b\\c\u00e9\n"})",
        "{\"utf8\":\"gr\xc3\xbc\xc3\x9f\"}",
        R"({"nested":{"a":1},"b":2})",
        R"({"list":[1,2]})",
        R"({"dup":1,"dup":2})",
        R"({"z":1,"a":2,"m":3})",
        R"([1,2,3])",
        R"("text")",
        R"(42)",
        // Malformed: each must be refused.
        R"({"a":1,})",
        R"({"a":01})",
        R"({"a":tru})",
        R"({"a" 1})",
        R"({"a":"unterminated})",
        R"({"a":1} x)",
        R"({"a":1)",
        "{\"ctl\":\"a\x01b\"}",
        "{\"bad\":\"\xff\"}",
        R"({a:1})",
        R"({"a":1 2})",
        std::string("{\"a\":1\0\0}", 9),  // nlohmann stops a lone number at a NUL byte
        "",
    };
    for (const std::string& text : documents) {
        SCOPED_TRACE(text.substr(0, 80));
        // With allow_exceptions false, nlohmann returns a discarded value instead of throwing, and
        // that marks the documents parseJson must refuse with FormatError.
        const Json expected = Json::parse(text, nullptr, /*allow_exceptions=*/false);
        if (expected.is_discarded()) {
            EXPECT_THROW(parseJson(text), FormatError);
            continue;
        }
        const Json parsed = parseJson(text);
        EXPECT_EQ(parsed, expected);
        // Equal values can still dump differently, for instance when 18446744073709551615 or 1.0
        // changes number kind, so the dumps are compared too.
        EXPECT_EQ(parsed.dump(), expected.dump()) << "member order or number kind differs";
    }
}

// Long strings are scanned in blocks: a byte that ends the plain run must be found wherever it
// falls in a block, and the text around it must come out whole.
TEST(JsonTest, FindsTheEndOfAPlainRunAtEveryOffset) {
    // Each stop is something a plain-run scan must notice or pass correctly: a closing quote, an
    // escape, a control byte, a two-byte UTF-8 letter, DEL, and a byte that is never valid UTF-8.
    const std::vector<std::string> stops = {"\"", "\\n", "\x01", "\xc3\xa9", "\x7f", "\xff"};
    // Offsets 0 to 69 put the stop at every position within 16-, 32- and 64-byte blocks.
    for (std::size_t offset = 0; offset < 70; ++offset) {
        for (const std::string& stop : stops) {
            std::string inner(80, 'A');
            // A two-byte stop lengthens the 80-byte string to 81, and the closing quote and the
            // "n" member still follow it.
            inner.replace(offset, 1, stop);
            const std::string text = R"({"k":")" + inner + R"(","n":1})";
            SCOPED_TRACE(std::to_string(offset) + " " + text);
            const Json expected = Json::parse(text, nullptr, /*allow_exceptions=*/false);
            if (expected.is_discarded()) {
                EXPECT_THROW(parseJson(text), FormatError);
            } else {
                EXPECT_EQ(parseJson(text).dump(), expected.dump());
            }
            std::string value(80, 'b');
            // The writer is handed only valid UTF-8, so the invalid byte is swapped for the
            // control byte 0x02, which must be escaped exactly as the general writer escapes it.
            value.replace(offset, 1, stop == "\xff" ? "\x02" : stop);
            std::string written = "x";
            appendJsonString(written, value);
            EXPECT_EQ(written, "x" + Json(value).dump());
        }
    }
    std::string written;
    // The invalid byte sits after 40 plain bytes, so a block scan must still catch it rather than
    // copy it through.
    EXPECT_THROW(appendJsonString(written, std::string(40, 'a') + "\xff"), FormatError);
}

TEST(JsonTest, ReadsObjectMembersInPlaceWhenFlatAndPlain) {
    const std::string blob(5000, 'Z');
    const std::string flat = R"({"blob":")" + blob + R"(","n":7,"none":null})";
    Json storage;
    // The blob is 5000 bytes, so the result shows whether a long plain string is copied or viewed.
    const auto members = readObjectMembers(flat, "Answer", storage);
    ASSERT_EQ(members.size(), 3u);
    ASSERT_TRUE(members[0].text);
    EXPECT_EQ(*members[0].text, blob);
    // The pointer check proves no copy was made: the view lies inside flat's own bytes, so flat
    // must outlive the members.
    EXPECT_TRUE(members[0].text->data() >= flat.data() &&
                members[0].text->data() < flat.data() + flat.size())
        << "a plain string is read in place";
    // Numbers and null come back as Json values.
    EXPECT_EQ(members[1].value, Json(7));
    EXPECT_TRUE(members[2].value.is_null());
    // findMember gives a pointer into the member list, or nullptr when no key matches.
    EXPECT_EQ(findMember(members, "n"), &members[1]);
    EXPECT_EQ(findMember(members, "absent"), nullptr);

    // Anything else goes through the general parser, with the same members.
    const std::string general = R"({"blob":"a\"b","nested":{"x":1},"dup":1,"dup":2})";
    // The escape, the nested object and the duplicate key each rule out the flat road; the two
    // "dup" entries collapse into one member, leaving three.
    const auto parsed = readObjectMembers(general, "Answer", storage);
    ASSERT_EQ(parsed.size(), 3u);
    EXPECT_EQ(*parsed[0].text, "a\"b");
    EXPECT_EQ(parsed[1].value, Json({{"x", 1}}));
    // Which duplicate survives is whatever nlohmann keeps, so the test compares against its choice
    // instead of naming one.
    EXPECT_EQ(findMember(parsed, "dup")->value, Json::parse(general)["dup"]);

    // An array is valid JSON but not an object, so it is a TypeError, while cut-off text is a
    // FormatError.
    EXPECT_THROW(readObjectMembers("[1]", "Answer", storage), TypeError);
    EXPECT_THROW(readObjectMembers("{\"a\":", "Answer", storage), FormatError);
    try {
        readObjectMembers(R"("text")", "Answer", storage);
        FAIL();
    } catch (const TypeError& error) {
        // The label given as the second argument names the value in the type error's message.
        EXPECT_EQ(error.message(), "Answer must be a JSON object");
    }
}

// dumpCompact must produce byte for byte what dump() produces, for a flat object with a
// 100000-byte string and every scalar kind, including the largest unsigned value, and for escapes,
// UTF-8, nesting, arrays and a bare string.
TEST(JsonTest, WritesEveryValueAsTheGeneralWriterDoes) {
    Json flat = Json::object();
    flat["encryptedBlob"] = std::string(100000, '+');
    flat["revision"] = 7;
    flat["size"] = std::uint64_t{18446744073709551615ULL};
    flat["ratio"] = 0.5;
    flat["ok"] = true;
    flat["none"] = nullptr;
    // DEL is not a JSON control character, so it must come out however the general writer prints
    // it.
    flat["del"] = "\x7f";
    const std::vector<Json> values = {
        Json::object(),
        flat,
        Json{{"quote", "a\"b"}},
        Json{{"newline", "a\nb"}},
        Json{{"utf8", "gr\xc3\xbc\xc3\x9f"}},
        Json{{"nested", Json{{"a", 1}}}},
        Json{{"list", Json::array({1, 2})}},
        Json::array({"a", 1}),
        Json("plain"),
    };
    for (const Json& value : values) {
        SCOPED_TRACE(value.dump().substr(0, 80));
        EXPECT_EQ(dumpCompact(value), value.dump());
    }
    // Invalid UTF-8 in a string value is refused with FormatError rather than written.
    EXPECT_THROW(dumpCompact(Json{{"bad", "\xff"}}), FormatError);
}

}  // namespace
}  // namespace corvane
