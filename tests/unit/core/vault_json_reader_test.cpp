#include <gtest/gtest.h>

#include <random>

#include "core/error.h"
#include "core/vault_contents.h"
#include "core/vault_json_reader.h"

namespace corvane {
namespace {

// The outcome of decoding: the vault's own JSON text, or the error's kind and text form.
std::string outcome(const std::function<VaultContents()>& decode) {
    try {
        return "ok " + decode().toJsonText();
    } catch (const CorvaneError& error) {
        return "error " + std::to_string(static_cast<int>(error.kind())) + " " + error.textForm();
    }
}

std::string throughTree(std::string_view text) {
    return outcome([&] { return VaultContents::fromJson(parseJson(text)); });
}

std::string inOnePass(std::string_view text) {
    return outcome([&] { return readVaultJson(text); });
}

TEST(VaultJsonReader, AgreesWithTheTreeDecoderOnShapesAndFaults) {
    const char* texts[] = {
        R"({"v":2,"accounts":[{"id":"a","issuer":"i","label":"l","secret":"S","algorithm":"sha256","digits":8,"period":60}],"logins":[{"id":"x","title":null,"note":"n"}]})",
        R"({"logins":[{"id":"x"}],"accounts":[],"v":1})",
        R"({"v":2,"v":3,"accounts":[]})",
        R"({"v":3,"v":2,"accounts":[]})",
        R"({"v":2,"accounts":[1],"accounts":[]})",
        R"({"v":2,"accounts":[],"accounts":{}})",
        R"({"v":2,"accounts":[],"logins":[{"id":"x"}],"logins":"none"})",
        R"({"v":2,"accounts":[{"id":"a","id":5}]})",
        R"({"v":2,"accounts":[{"id":"a","issuer":"i","label":"l","secret":"S","algorithm":"MD5","digits":6,"period":30}]})",
        R"({"v":2,"accounts":[{"id":"a","issuer":"i","label":"l","secret":"S","algorithm":"SHA1","digits":6.0,"period":30}]})",
        R"({"v":2,"accounts":[{"id":"a","issuer":"i","label":"l","secret":"S","algorithm":"SHA1","digits":6,"period":18446744073709551615}]})",
        R"({"v":2,"accounts":[{"id":"a","issuer":{"deep":[1,{"x":[]}]},"label":"l"}]})",
        R"({"v":2,"accounts":[{"x":{"y":[{"id":"nested"}]},"id":"a","issuer":"i","label":"l","secret":"S","algorithm":"SHA1","digits":-7,"period":0,"extra":[1,2]}]})",
        R"({"v":2,"accounts":[[{"id":"a"}]]})",
        R"({"v":2,"accounts":[null]})",
        R"({"v":2,"accounts":[],"logins":[{"id":"x","url":3}]})",
        R"({"v":2,"accounts":[],"logins":[{"title":"t"}]})",
        R"({"v":2,"accounts":[],"logins":[[]]})",
        R"({"v":"2","accounts":[]})",
        R"({"v":[2],"accounts":[]})",
        R"({"v":2.0,"accounts":[]})",
        R"({"v":1e0,"accounts":[]})",
        R"({"v":true,"accounts":[]})",
        R"({"v":2})",
        R"({"accounts":[]})",
        R"({"other":{"v":1,"accounts":[]},"v":2,"accounts":[]})",
        R"([{"v":2,"accounts":[]}])",
        R"("text")",
        R"({"v":2,"accounts":[]} trailing)",
        R"({"v":2,"accounts":[)",
        R"({"v":2,"accounts":[],"logins":[{"id":"\u00e9\ud83d\ude00\n\"q\""}]})",
        "",
    };
    for (const char* text : texts) {
        EXPECT_EQ(inOnePass(text), throughTree(text)) << text;
    }
}

TEST(VaultJsonReader, NonObjectMessageTurnsTheTypeErrorIntoAFormatError) {
    try {
        readVaultJson("[1]", "Invalid vault contents");
        FAIL();
    } catch (const FormatError& error) {
        EXPECT_EQ(error.message(), "Invalid vault contents");
    }
    EXPECT_THROW(readVaultJson("[1", "Invalid vault contents"), FormatError);
}

TEST(VaultJsonWriter, WritesTheSameBytesAsTheTreeEncoder) {
    std::mt19937 random(7);
    auto text = [&](std::size_t length) {
        // Printable ASCII, control characters, quotes, backslashes and multi-byte characters.
        static const std::vector<std::string> pieces = {
            "a", "Z", "\"", "\\", "\n", "\t", "\x01", "\x1f", "\x7f", "/", "é", "😀", " ", "\b"};
        std::string out;
        for (std::size_t i = 0; i < length; ++i) {
            out += pieces[random() % pieces.size()];
        }
        return out;
    };
    VaultContents contents;
    for (int i = 0; i < 50; ++i) {
        contents.accounts.push_back({text(5), text(9), text(3), text(16),
                                     static_cast<TotpAlgorithm>(i % 3), i - 25, i * 7});
        contents.logins.push_back({text(4), text(6), text(2), text(12), text(8), text(i % 4)});
    }
    EXPECT_EQ(contents.toJsonText(), dumpCompact(contents.toJson()));
    EXPECT_EQ(VaultContents{}.toJsonText(), R"({"v":2,"accounts":[],"logins":[]})");
    VaultContents broken;
    broken.logins.push_back({"id", "\xc3", "", "", "", ""});
    EXPECT_THROW(broken.toJsonText(), FormatError);
}

}  // namespace
}  // namespace corvane
