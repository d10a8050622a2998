// parseJson and dumpCompact take a one-pass road for flat objects of plain strings; every
// document must come out exactly as the general nlohmann parser and writer give it.
#include <gtest/gtest.h>

#include "core/error.h"
#include "core/json.h"

namespace corvane {
namespace {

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
        const Json expected = Json::parse(text, nullptr, /*allow_exceptions=*/false);
        if (expected.is_discarded()) {
            EXPECT_THROW(parseJson(text), FormatError);
            continue;
        }
        const Json parsed = parseJson(text);
        EXPECT_EQ(parsed, expected);
        EXPECT_EQ(parsed.dump(), expected.dump()) << "member order or number kind differs";
    }
}

TEST(JsonTest, WritesEveryValueAsTheGeneralWriterDoes) {
    Json flat = Json::object();
    flat["encryptedBlob"] = std::string(100000, '+');
    flat["revision"] = 7;
    flat["size"] = std::uint64_t{18446744073709551615ULL};
    flat["ratio"] = 0.5;
    flat["ok"] = true;
    flat["none"] = nullptr;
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
    EXPECT_THROW(dumpCompact(Json{{"bad", "\xff"}}), FormatError);
}

}  // namespace
}  // namespace corvane
