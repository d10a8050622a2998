/*
 * Checks DeepLinkUri parsing and the unpadded base64url helpers against fixed strings. Each test
 * parses text and compares the accessors or toString with expected values. The raw accessors
 * (path, query) keep percent escapes, while pathSegments and queryParameters decode them. Failures
 * are checked through both entry points for the same texts: tryParse must give an empty optional
 * and parse must throw FormatError.
 */
#include <gtest/gtest.h>

#include "core/deep_link_uri.h"
#include "core/error.h"

namespace corvane {
namespace {

using Parameters = std::vector<std::pair<std::string, std::string>>;

TEST(DeepLinkUri, ReadsEveryPartWithSchemeAndHostLowerCased) {
    // Scheme and host are lower-cased, but user info keeps its case. In the query, %2B decodes to
    // a plus and a bare plus becomes a space. A key with no equals sign gets an empty value, and
    // the empty pair between && is skipped.
    const DeepLinkUri uri =
        DeepLinkUri::parse("CorVane://User@SignIN:8080/a/b%20c?payload=x%2By+z&flag&&n=1#frag");
    EXPECT_EQ(uri.scheme(), "corvane");
    EXPECT_TRUE(uri.hasAuthority());
    EXPECT_EQ(uri.userInfo(), "User");
    EXPECT_EQ(uri.host(), "signin");
    EXPECT_EQ(uri.port(), 8080);
    EXPECT_EQ(uri.path(), "/a/b%20c");
    EXPECT_EQ(uri.pathSegments(), (std::vector<std::string>{"a", "b c"}));
    EXPECT_EQ(uri.query(), "payload=x%2By+z&flag&&n=1");
    EXPECT_EQ(uri.queryParameters(), (Parameters{{"payload", "x+y z"}, {"flag", ""}, {"n", "1"}}));
    EXPECT_EQ(uri.queryParameter("n"), "1");
    EXPECT_EQ(uri.queryParameter("missing"), std::nullopt);
    EXPECT_TRUE(uri.hasFragment());
    EXPECT_EQ(uri.fragment(), "frag");
    // toString rebuilds the text from the lowered scheme and host, with the path and query still
    // escaped.
    EXPECT_EQ(uri.toString(), "corvane://User@signin:8080/a/b%20c?payload=x%2By+z&flag&&n=1#frag");
}

TEST(DeepLinkUri, ADefaultPortWrittenOutCountsAsNone) {
    // A written port is dropped only when it is 443 for https or 80 for http. An empty port after
    // the colon also counts as none, and the custom scheme keeps 443.
    const struct {
        const char* text;
        std::optional<int> port;
    } cases[] = {
        {"https://example.com:443/", std::nullopt},
        {"https://example.com/", std::nullopt},
        {"https://example.com:/", std::nullopt},
        {"https://example.com:8443/", 8443},
        {"http://example.com:80", std::nullopt},
        {"http://example.com:443", 443},
        {"https://[::1]:443/x", std::nullopt},
        {"https://[::1]:9/x", 9},
        {"corvane://signin:443", 443},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(DeepLinkUri::parse(c.text).port(), c.port) << c.text;
    }
    // The default port is also missing from toString, next to the lowered scheme and host.
    EXPECT_EQ(DeepLinkUri::parse("HTTPS://Example.COM:443/p").toString(), "https://example.com/p");
}

TEST(DeepLinkUri, EmptyQueryAndFragmentAreStillPresent) {
    const DeepLinkUri bare = DeepLinkUri::parse("corvane://import/abc");
    EXPECT_FALSE(bare.hasQuery());
    EXPECT_FALSE(bare.hasFragment());
    // A bare ? and # mark the query and the fragment as present though empty, and toString writes
    // both marks back.
    const DeepLinkUri marked = DeepLinkUri::parse("corvane://import/abc?#");
    EXPECT_TRUE(marked.hasQuery());
    EXPECT_TRUE(marked.queryParameters().empty());
    EXPECT_TRUE(marked.hasFragment());
    EXPECT_EQ(marked.toString(), "corvane://import/abc?#");
}

TEST(DeepLinkUri, PathSegments) {
    // The slash after the host starts no segment, so an empty path and a lone slash both give
    // none. A trailing or doubled slash yields an empty segment.
    const struct {
        const char* text;
        std::vector<std::string> segments;
    } cases[] = {
        {"corvane://signin", {}},
        {"corvane://signin/", {}},
        {"corvane://import/abc", {"abc"}},
        {"corvane://import/abc/", {"abc", ""}},
        {"corvane://import//abc", {"", "abc"}},
        {"corvane:totp/add", {"totp", "add"}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(DeepLinkUri::parse(c.text).pathSegments(), c.segments) << c.text;
    }
    // Without // there is no authority, so totp is read as the first path segment and not as the
    // host.
    EXPECT_EQ(DeepLinkUri::parse("corvane:totp/add").host(), "");
}

TEST(DeepLinkUri, UnreadableTextIsAFormatError) {
    // The texts cover bad scheme characters, an out-of-range or non-numeric port, stray or
    // unclosed brackets, broken percent escapes in the path, in a value and in a key, and extra
    // colons.
    for (const char* text :
         {"1corvane://x", "cor vane://x", "https://host:99999/", "https://host:8a/",
          "https://[::1/", "corvane://import/%zz", "corvane://signin?payload=%4",
          "corvane://signin?%g1=x", "https://ho[st/", "https://a:b:c/", "co+ps://host::/"}) {
        EXPECT_FALSE(DeepLinkUri::tryParse(text).has_value()) << text;
        try {
            DeepLinkUri::parse(text);
            ADD_FAILURE() << text;
        } catch (const FormatError& error) {
            EXPECT_EQ(error.message(), "Invalid URI");
        }
    }
}

TEST(LinkBase64Url, DecodesOnlyStrictUnpaddedText) {
    // Four characters give three bytes and three give two, and - and _ take the places of + and /.
    EXPECT_EQ(decodeUnpaddedBase64Url("QUJD"), bytesOf("ABC"));
    EXPECT_EQ(decodeUnpaddedBase64Url("QUI"), bytesOf("AB"));
    EXPECT_EQ(decodeUnpaddedBase64Url("-_8"), (Bytes{0xfb, 0xff}));
    // Refused inputs: empty text, padding, a length one more than a multiple of four, white space
    // anywhere, and the + or / of the standard alphabet.
    for (const char* text :
         {"", "QUI=", "QQ==", "Q", "QUJDR", "QU I", " QUI", "QU+I", "QU/I", "QUI\n"}) {
        EXPECT_EQ(decodeUnpaddedBase64Url(text), std::nullopt) << text;
    }
    const Bytes all = {0x00, 0xfb, 0xff, 0x10, 0x80};
    // Five bytes are 40 bits, which need seven six-bit characters with no padding.
    EXPECT_EQ(encodeUnpaddedBase64Url(all), "APv_EIA");
    EXPECT_EQ(decodeUnpaddedBase64Url(encodeUnpaddedBase64Url(all)), all);
}

}  // namespace
}  // namespace corvane
