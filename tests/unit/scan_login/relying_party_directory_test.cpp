/*
 * Checks RelyingPartyDirectory::canonicalPayload and the static verify against documents signed by
 * the fixture key, comparing the textForm of any thrown CorvaneError. The canonical text keeps
 * only issuedAt and the object rows of parties, with four members per row and sorted keys, and it
 * is what the signature covers. verify runs its checks in a fixed order: document shape and
 * algorithm, member types, freshness, signature decoding, the signature itself, then each row.
 * Several cases set two faults at once to show which check comes first.
 */
#include <gtest/gtest.h>

#include "core/error.h"
#include "directory_fixtures.h"

namespace corvane {
namespace {

using namespace testing;

// Turns the outcome into one string, "(verified)" on success, so table-driven cases compare a
// single value. The defaults let a case change only the clock or only the trust.
std::string verifyError(const Json& document, std::int64_t now = kNow,
                        const RelyingPartyDirectory::Trust& trust = testTrust()) {
    try {
        RelyingPartyDirectory::verify(document, trust, FixedClock(now));
    } catch (const CorvaneError& error) {
        return error.textForm();
    }
    return "(verified)";
}

// There is no catch here: a failed verify throws out of the test instead of yielding a partial
// list.
std::vector<int> verifiedIds(const Json& document) {
    std::vector<int> ids;
    for (const auto& party :
         RelyingPartyDirectory::verify(document, testTrust(), FixedClock(kNow))) {
        ids.push_back(party.id);
    }
    return ids;
}

// The ids come back as 12 then 3, the order of twoRows, not sorted.
TEST(RelyingPartyDirectory, VerifiedPartiesComeInDocumentOrder) {
    const auto parties = RelyingPartyDirectory::verify(signedDocument(kNow, twoRows()), testTrust(),
                                                       FixedClock(kNow));
    ASSERT_EQ(parties.size(), 2u);
    EXPECT_EQ(parties[0].id, 12);
    EXPECT_EQ(parties[0].name, "Ledgerly");
    EXPECT_EQ(parties[0].origin.host(), "books.norrin.example");
    EXPECT_EQ(parties[0].accountIssuer, "Ledgerly");
    EXPECT_EQ(parties[1].id, 3);
}

TEST(RelyingPartyDirectory, CanonicalTextByteForByte) {
    // The input has a full row with shuffled key order, an extra member and escaped characters,
    // then non-object entries, then a row with no origin and an array accountIssuer, plus an empty
    // signature.
    const Json document = parseJson(
        "{\"algorithm\":\"Ed25519\",\"issuedAt\":1750000000,\"parties\":["
        "{\"origin\":\"https://z.norrin.example/a/b\",\"name\":\"Zed \\\"Q\\\" \\\\ \\/\","
        "\"id\":20,\"accountIssuer\":\"Z\\u0001\\b\\t\\n\\f\\r\\u001f\\u007f\",\"extra\":1},"
        "7,\"text\",null,[1],"
        "{\"id\":5,\"name\":\"\\u00c9mile \\u2603 \\ud834\\udd1e\",\"accountIssuer\":[true,1.5]}"
        "],\"signature\":\"\"}");
    // In the expected text the algorithm, signature, extra member and non-object entries are gone
    // and keys are sorted. The missing origin is null, the array issuer is kept as JSON, and "\/"
    // becomes "/". U+007F and all non-ASCII characters, including the surrogate pair, are raw
    // UTF-8. The id-5 row precedes the id-20 row even though it comes later in the input.
    const std::string expected =
        "{\"issuedAt\":1750000000,\"parties\":["
        "{\"accountIssuer\":[true,1.5],\"id\":5,\"name\":\"\xc3\x89mile \xe2\x98\x83 "
        "\xf0\x9d\x84\x9e\",\"origin\":null},"
        "{\"accountIssuer\":\"Z\\u0001\\b\\t\\n\\f\\r\\u001f\x7f\",\"id\":20,"
        "\"name\":\"Zed \\\"Q\\\" \\\\ /\",\"origin\":\"https://z.norrin.example/a/b\"}"
        "]}";
    EXPECT_EQ(RelyingPartyDirectory::canonicalPayload(document["issuedAt"], document["parties"]),
              expected);

    // Signed over the hand-written text, the document passes the signature and then fails on its
    // first malformed row.
    Json signedByHand = document;
    signedByHand["signature"] = signCanonical(expected);
    // The signature was made over the expected text, so reaching the row error proves
    // canonicalPayload produced those exact bytes and that row checks run only after the signature
    // passes.
    EXPECT_EQ(verifyError(signedByHand), "Format error: Malformed relying-party row");
}

TEST(RelyingPartyDirectory, AnUnpairedSurrogateFailsAsJson) {
    // parseJson itself refuses lone surrogates, so canonicalPayload never has to encode one.
    EXPECT_THROW(parseJson("{\"parties\":[{\"name\":\"\\ud800\"}]}"), FormatError);
    EXPECT_THROW(parseJson("{\"parties\":[{\"name\":\"\\udc00x\"}]}"), FormatError);
}

TEST(RelyingPartyDirectory, TheSignatureCoversExactlyTheFourMembersAndIssuedAt) {
    // Changes outside the signature (row order, extra members, non-object rows, a padded
    // signature) must still verify. Changing any covered member, issuedAt or the set of rows must
    // fail on the signature.
    struct Case {
        const char* what;
        void (*change)(Json&);
        bool stillVerifies;
    };
    const std::vector<Case> cases = {
        {"rows swapped", [](Json& d) { std::swap(d["parties"][0], d["parties"][1]); }, true},
        {"extra member", [](Json& d) { d["parties"][0]["logo"] = "https://x"; }, true},
        {"extra top-level member", [](Json& d) { d["note"] = "hi"; }, true},
        {"non-object rows added",
         [](Json& d) {
             d["parties"].push_back(42);
             d["parties"].push_back("text");
         },
         true},
        {"padded signature",
         [](Json& d) { d["signature"] = d["signature"].get<std::string>() + "=="; }, true},
        {"name changed", [](Json& d) { d["parties"][0]["name"] = "Ledgerlx"; }, false},
        {"origin changed",
         [](Json& d) { d["parties"][1]["origin"] = "https://quarrx.norrin.example"; }, false},
        {"issuer changed", [](Json& d) { d["parties"][1]["accountIssuer"] = "quarry"; }, false},
        {"id changed", [](Json& d) { d["parties"][1]["id"] = 4; }, false},
        {"issuedAt changed", [](Json& d) { d["issuedAt"] = kNow - 1; }, false},
        {"row removed", [](Json& d) { d["parties"].erase(0); }, false},
    };
    for (const auto& c : cases) {
        Json document = signedDocument(kNow, twoRows());
        c.change(document);
        // Each failing case expects the signature error itself, so none of the changes trips an
        // earlier check.
        EXPECT_EQ(verifyError(document),
                  c.stillVerifies ? "(verified)"
                                  : "Format error: Relying-party directory signature failed")
            << c.what;
    }
}

TEST(RelyingPartyDirectory, NonObjectRowsAreIgnored) {
    Json parties = twoRows();
    // Non-object entries at both ends give the same canonical text as the clean rows, and verify
    // skips them.
    parties.insert(parties.begin(), Json(7));
    parties.push_back("row");
    parties.push_back(nullptr);
    const Json withNoise = signedDocument(kNow, parties);
    EXPECT_EQ(RelyingPartyDirectory::canonicalPayload(withNoise["issuedAt"], withNoise["parties"]),
              RelyingPartyDirectory::canonicalPayload(withNoise["issuedAt"], twoRows()));
    EXPECT_EQ(verifiedIds(withNoise), (std::vector<int>{12, 3}));
}

// The window runs from 86400 seconds before now to 60 seconds after, both ends inclusive. kNow -
// 86401 and kNow + 61 are stale, and zero and a value near INT64_MIN must also come out stale.
TEST(RelyingPartyDirectory, FreshnessBounds) {
    const struct {
        std::int64_t issuedAt;
        bool fresh;
    } cases[] = {
        {kNow, true},       {kNow - 86400, true}, {kNow - 86401, false},  {kNow + 60, true},
        {kNow + 61, false}, {0, false},           {INT64_MIN + 1, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(verifyError(signedDocument(c.issuedAt, twoRows())),
                  c.fresh ? "(verified)" : "Format error: Relying-party directory is stale")
            << c.issuedAt;
    }
}

TEST(RelyingPartyDirectory, DocumentChecksInTheirOrder) {
    const Json good = signedDocument(kNow, twoRows());
    struct Case {
        const char* what;
        Json document;
        const char* error;
    };
    auto with = [&good](const char* key, Json value) {
        Json d = good;
        d[key] = std::move(value);
        return d;
    };
    auto without = [&good](const char* key) {
        Json d = good;
        d.erase(key);
        return d;
    };
    // A lower-case algorithm and missing parties together give the algorithm error, so the
    // algorithm is checked before the shape of parties.
    Json wrongAlgorithmAndShape = with("algorithm", "ed25519");
    wrongAlgorithmAndShape.erase("parties");
    // "AA" cannot decode as a signature, yet the stale error comes first, so freshness is checked
    // before the signature is decoded.
    Json staleAndUnsigned = with("signature", "AA");
    staleAndUnsigned["issuedAt"] = kNow - 90000;
    const Bytes otherKey = Crypto::ed25519PublicKey(SecretBytes(Bytes(32, 0x11)));
    // The decoded signature must be exactly 64 bytes. The standard-alphabet case has 86
    // characters, the unpadded base64url length of 64 bytes, so only its "+/" characters make it
    // fail. A well-formed 64-byte signature that does not match reaches the verification step.
    const std::vector<Case> cases = {
        {"array", Json::array(), "Malformed relying-party directory"},
        {"text", Json("{}"), "Malformed relying-party directory"},
        {"algorithm in lower case", wrongAlgorithmAndShape, "Unsupported directory algorithm"},
        {"no algorithm", without("algorithm"), "Unsupported directory algorithm"},
        {"issuedAt as text", with("issuedAt", std::to_string(kNow)),
         "Malformed relying-party directory"},
        {"issuedAt as a float", with("issuedAt", static_cast<double>(kNow)),
         "Malformed relying-party directory"},
        {"signature as a number", with("signature", 5), "Malformed relying-party directory"},
        {"parties as an object", with("parties", Json::object()),
         "Malformed relying-party directory"},
        {"no parties", without("parties"), "Malformed relying-party directory"},
        {"stale before the signature", staleAndUnsigned, "Relying-party directory is stale"},
        {"63-byte signature", with("signature", toBase64UrlUnpadded(Bytes(63, 1))),
         "Invalid directory signature"},
        {"65-byte signature", with("signature", toBase64UrlUnpadded(Bytes(65, 1))),
         "Invalid directory signature"},
        {"standard alphabet", with("signature", "+/" + std::string(84, 'A')),
         "Invalid directory signature"},
        {"zero signature", with("signature", toBase64UrlUnpadded(Bytes(64, 0))),
         "Relying-party directory signature failed"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(verifyError(c.document), std::string("Format error: ") + c.error) << c.what;
    }
    EXPECT_EQ(verifyError(good, kNow, {otherKey, kDomain}),
              "Format error: Relying-party directory signature failed");
    // An empty verification key is reported as a failed signature, not as a separate error.
    EXPECT_EQ(verifyError(good, kNow, {Bytes(), kDomain}),
              "Format error: Relying-party directory signature failed");
}

// Each bad row is appended after two good rows in a properly signed document, so the error comes
// from row checks alone and one bad row rejects all of them.
TEST(RelyingPartyDirectory, OneBadRowFailsTheWholeDocument) {
    struct Case {
        const char* what;
        Json bad;
        const char* error;
    };
    Json noName = row(30, "x", "https://x.norrin.example", "X");
    noName.erase("name");
    // Ids 0 and 256 are refused. An origin must be https on the default port with a host under the
    // trusted domain after a dot, so "evilnorrin.example" fails. Port 99999 fails URI parsing
    // first, with its own error.
    const std::vector<Case> cases = {
        {"id 0", row(0, "Zero", "https://z.norrin.example", "Zero"), "Malformed relying-party row"},
        {"id 256", row(256, "Big", "https://b.norrin.example", "Big"),
         "Malformed relying-party row"},
        {"no name", noName, "Malformed relying-party row"},
        {"http origin", row(30, "Plain", "http://p.norrin.example", "Plain"),
         "Untrusted relying-party origin"},
        {"outside the domain", row(30, "Out", "https://norrin.example.evil", "Out"),
         "Untrusted relying-party origin"},
        {"suffix without a dot", row(30, "Near", "https://evilnorrin.example", "Near"),
         "Untrusted relying-party origin"},
        {"other port", row(30, "Port", "https://p.norrin.example:8443", "Port"),
         "Untrusted relying-party origin"},
        {"unreadable origin", row(30, "Bad", "https://p.norrin.example:99999", "Bad"),
         "Invalid URI"},
    };
    for (const auto& c : cases) {
        Json parties = twoRows();
        parties.push_back(c.bad);
        EXPECT_EQ(verifyError(signedDocument(kNow, parties)),
                  std::string("Format error: ") + c.error)
            << c.what;
    }
    Json textId = twoRows();
    textId[0]["id"] = "12";
    Json document = signedDocument(kNow, twoRows());
    document["parties"] = textId;
    // The signature still covers the clean rows, yet a text id gives the directory-level error
    // rather than a signature failure. The type of id is therefore checked while reading parties,
    // before the signature.
    EXPECT_EQ(verifyError(document), "Format error: Malformed relying-party directory");
}

}  // namespace
}  // namespace corvane
