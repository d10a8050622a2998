/*
 * Tests the hashing, HMAC, AES-GCM, key derivation, Ed25519 and `SecretBytes` code. It uses fixed
 * known-answer vectors compared in hex, and cross-checks against OpenSSL and between backends at
 * lengths chosen around block and padding boundaries. The tests also require that wrong key, nonce
 * or seed lengths throw `ArgumentError`, while altered or too-short sealed data throws
 * `AuthenticationError`. Comparing hex strings makes a failure print readable digits.
 */
#include <gtest/gtest.h>

#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <random>

#include <QCoroTask>

#include "await_task.h"

#include "core/crypto_basics.h"
#include "core/error.h"
#include "core/sha1.h"
#include "core/sha1_blocks.h"
#include "security/aes_gcm_backends.h"
#include "security/crypto.h"

namespace corvane {
namespace {

// Parses hex into bytes and wraps them as `SecretBytes`, as the key and seed parameters take.
SecretBytes secretHex(std::string_view hex) {
    return SecretBytes(fromHex(hex));
}

// The empty message, one block, and a 56-byte message. With 56 bytes, 56 + 1 padding byte + 8
// length bytes = 65 no longer fits one 64-byte block, so the hash spans two.
TEST(Sha256, MatchesPublishedVectors) {
    // FIPS 180-2 examples, and the empty message.
    const std::string abc = "abc";
    const std::string twoBlocks = "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq";
    const auto digestHex = [](const std::string& text) {
        const auto digest =
            sha256(ByteView(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
        return toHex(ByteView(digest.data(), digest.size()));
    };
    EXPECT_EQ(digestHex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ(digestHex(abc), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    EXPECT_EQ(digestHex(twoBlocks),
              "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1");
}

// A view over the string's own bytes, with no copy, valid only while the string lives.
ByteView viewOf(const std::string& text) {
    return ByteView(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
}

// Bytes that differ from position to position and from one seed to another.
Bytes patternBytes(std::size_t count, std::uint8_t seed) {
    // Each byte depends on its position, the seed, and `i >> 8`, so blocks 256 bytes apart differ.
    // With seed 1: i = 0 gives 17, i = 1 gives 148, and i = 256 gives 18 rather than 17.
    Bytes out(count);
    for (std::size_t i = 0; i < count; ++i) {
        out[i] = static_cast<std::uint8_t>(i * 131 + seed * 17 + (i >> 8));
    }
    return out;
}

TEST(Sha1, MatchesPublishedVectors) {
    // FIPS 180-4 examples (one block, two blocks of 448 bits, 896 bits), the empty message, and
    // a million 'a's fed in pieces of 7 bytes, which cross every block boundary differently.
    const auto digestHex = [](const std::string& text) {
        const auto digest = sha1(viewOf(text));
        return toHex(ByteView(digest.data(), digest.size()));
    };
    EXPECT_EQ(digestHex(""), "da39a3ee5e6b4b0d3255bfef95601890afd80709");
    EXPECT_EQ(digestHex("abc"), "a9993e364706816aba3e25717850c26c9cd0d89d");
    EXPECT_EQ(digestHex("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq"),
              "84983e441c3bd26ebaae4aa1f95129e5e54670f1");
    EXPECT_EQ(digestHex("abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjk"
                        "lmnopqklmnopqrlmnopqrsmnopqrstnopqrstu"),
              "a49b2446a02c645bf419f995b67091253a04a259");
    // 1,000,000 = 7 × 142,857 + 1, so the last piece is cut to one byte by the `min`, at offset
    // 999,999.
    Sha1 hasher;
    const std::string piece(7, 'a');
    for (std::size_t fed = 0; fed < 1'000'000; fed += piece.size()) {
        hasher.update(viewOf(piece).first(std::min(piece.size(), 1'000'000 - fed)));
    }
    std::array<std::uint8_t, Sha1::kDigestSize> digest{};
    hasher.finish(digest);
    EXPECT_EQ(toHex(ByteView(digest.data(), digest.size())),
              "34aa973cd4c4daa4f61eeb2bdbad27316534016f");
    // finish starts the next message.
    hasher.update(viewOf("abc"));
    hasher.finish(digest);
    EXPECT_EQ(toHex(ByteView(digest.data(), digest.size())),
              "a9993e364706816aba3e25717850c26c9cd0d89d");
}

// The SHA instructions and the portable code mix any block into any state alike.
TEST(Sha1, ShaInstructionsAgreeWithThePortableCode) {
    // `GTEST_SKIP` marks the test skipped rather than passed on processors without the
    // instructions.
    if (!sha1_blocks::shaInstructionsAvailable()) {
        GTEST_SKIP() << "this processor has no SHA instructions";
    }
    // A fixed seed makes every round reproducible from its number.
    std::mt19937 random(1729);
    for (int round = 0; round < 2000; ++round) {
        sha1_blocks::State portable{};
        for (auto& word : portable) {
            word = static_cast<std::uint32_t>(random());
        }
        std::array<std::uint8_t, 64> block{};
        for (auto& byte : block) {
            // Every third round uses blocks whose bytes are each 0x00 or 0xFF, the extremes of the
            // input; the other rounds use random bytes.
            byte = static_cast<std::uint8_t>(round % 3 == 0 ? 0xFF * (random() % 2) : random());
        }
        // Both paths start from the same random state, so any difference comes from the
        // compression alone.
        sha1_blocks::State fast = portable;
        sha1_blocks::compressPortable(portable, block.data());
        sha1_blocks::compressWithShaInstructions(fast, block.data());
        // `ASSERT` stops at the first mismatch and names its round.
        ASSERT_EQ(fast, portable) << "round " << round;
    }
}

// Keys of 4, 20, 25, 20 and 80 bytes; the 80-byte key is longer than SHA-1's 64-byte block and is
// hashed first.
TEST(Hmac, MatchesRfc2202ForSha1) {
    const Bytes key25 = fromHex("0102030405060708090a0b0c0d0e0f10111213141516171819");
    const struct {
        Bytes key;
        std::string data;
        const char* mac;
    } cases[] = {
        {bytesOf("Jefe"), "what do ya want for nothing?",
         "effcdf6ae5eb2fa2d27416d5f184df9c259a7c79"},
        {Bytes(20, 0xaa), std::string(50, '\xdd'), "125d7342b9ac11cd91a39af48aa17b4f63f175d3"},
        {key25, std::string(50, '\xcd'), "4c9007f4026250c6bc8414f9bf50c86c2d7235da"},
        {Bytes(20, 0x0c), "Test With Truncation", "4c1a03424b55e07fe7f27be1d58bb9324a9a5a04"},
        {Bytes(80, 0xaa),
         "Test Using Larger Than Block-Size Key and Larger Than One Block-Size Data",
         "e8e99d0f45237d786d6bbaa7965c7808bbff1a91"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(toHex(hmac(HashFunction::sha1, c.key, viewOf(c.data))), c.mac) << c.data;
    }
}

TEST(Hmac, AgreesWithOpenSslAcrossBlockBoundaries) {
    // Key lengths around the 64- and 128-byte blocks (a longer key is hashed first) and message
    // lengths around the padding's limits (55/56 and 119/120 bytes leave or miss room for the
    // length field), against OpenSSL's HMAC; SHA-256 alone against OpenSSL's digest too.
    const struct {
        HashFunction hash;
        const EVP_MD* md;
    } digests[] = {{HashFunction::sha1, EVP_sha1()},
                   {HashFunction::sha256, EVP_sha256()},
                   {HashFunction::sha512, EVP_sha512()}};
    const Bytes keyBytes = patternBytes(200, 1);
    const Bytes messageBytes = patternBytes(1000, 2);
    // 64 and 128 are the block sizes of SHA-1/SHA-256 and of SHA-512, so the lengths just below
    // and above them test the switch to hashing the key first. A zero-length key is included.
    for (const std::size_t keyLength : {0, 1, 20, 63, 64, 65, 128, 129, 200}) {
        // For a 64-byte block, 55 bytes + 1 padding byte + 8 length bytes = 64 fit one final
        // block, while 56 needs another.
        for (const std::size_t messageLength : {0, 1, 55, 56, 63, 64, 65, 119, 120, 1000}) {
            const ByteView key = ByteView(keyBytes).first(keyLength);
            const ByteView message = ByteView(messageBytes).first(messageLength);
            for (const auto& d : digests) {
                std::array<std::uint8_t, EVP_MAX_MD_SIZE> expected{};
                unsigned int expectedLength = 0;
                // OpenSSL's `HMAC` returns null on failure, and the `ASSERT` stops the test before
                // an unset `expected` is compared.
                ASSERT_NE(HMAC(d.md, key.data(), static_cast<int>(key.size()), message.data(),
                               message.size(), expected.data(), &expectedLength),
                          nullptr);
                // The digest enum is printed as its integer, since it has no stream operator here.
                EXPECT_EQ(toHex(hmac(d.hash, key, message)),
                          toHex(ByteView(expected.data(), expectedLength)))
                    << "digest " << static_cast<int>(d.hash) << ", key " << keyLength
                    << ", message " << messageLength;
            }
        }
    }
    for (const std::size_t messageLength : {0, 1, 55, 56, 63, 64, 65, 119, 120, 1000}) {
        const ByteView message = ByteView(messageBytes).first(messageLength);
        // 32 bytes is SHA-256's digest size. `EVP_Digest` returns 1 on success, and the length
        // pointer is not needed.
        std::array<std::uint8_t, 32> expected{};
        ASSERT_EQ(EVP_Digest(message.data(), message.size(), expected.data(), nullptr, EVP_sha256(),
                             nullptr),
                  1);
        const auto digest = sha256(message);
        EXPECT_EQ(toHex(ByteView(digest.data(), digest.size())),
                  toHex(ByteView(expected.data(), expected.size())))
            << messageLength;
    }
}

// Keys of 20 bytes and of 80 or 131 bytes; 131 exceeds both the 64- and 128-byte blocks. The last
// two cases use an empty key and an empty message.
TEST(Hmac, MatchesPublishedVectors) {
    // RFC 2202 (SHA-1) and RFC 4231 (SHA-2) cases 1 and 6: a short key, and a key longer than
    // the digest's block, which is hashed first. Then an empty key and message.
    const std::string hiThere = "Hi There";
    const std::string longKeyText = "Test Using Larger Than Block-Size Key - Hash Key First";
    const struct {
        HashFunction hash;
        Bytes key;
        std::string data;
        const char* mac;
    } cases[] = {
        {HashFunction::sha1, Bytes(20, 0x0b), hiThere, "b617318655057264e28bc0b6fb378c8ef146be00"},
        {HashFunction::sha1, Bytes(80, 0xaa), longKeyText,
         "aa4ae5e15272d00e95705637ce8a3b55ed402112"},
        {HashFunction::sha256, Bytes(20, 0x0b), hiThere,
         "b0344c61d8db38535ca8afceaf0bf12b881dc200c9833da726e9376c2e32cff7"},
        {HashFunction::sha256, Bytes(131, 0xaa), longKeyText,
         "60e431591ee0b67f0d8a26aacbf5b77f8e0bc6213728c5140546040f0ee37f54"},
        {HashFunction::sha512, Bytes(20, 0x0b), hiThere,
         "87aa7cdea5ef619d4ff0b4241a1d6cb02379f4e2ce4ec2787ad0b30545e17cdedaa833b7d6b8a702038b274e"
         "aea3f4e4be9d914eeb61f1702e696c203a126854"},
        {HashFunction::sha512, Bytes(131, 0xaa), longKeyText,
         "80b24263c7c1a3ebb71493c1dd7be8b49b46d1f41b4aeec1121b013783f8f3526b56d037e05f2598bd0fd221"
         "5d6a1e5295e64f73f63f0aec8b915a985d786598"},
        {HashFunction::sha1, {}, "", "fbdb1d1b18aa6c08324b7d64b71fb76370690e1d"},
        {HashFunction::sha256,
         {},
         "",
         "b613679a0814d9ec772f95d778c35fc5ff1697c493715653c6c712144292c5ad"},
    };
    for (const auto& c : cases) {
        // Each case's text is viewed as bytes without a copy.
        const ByteView data(reinterpret_cast<const std::uint8_t*>(c.data.data()), c.data.size());
        EXPECT_EQ(toHex(hmac(c.hash, c.key, data)), c.mac) << c.key.size() << " " << c.data;
    }
}

// For an empty plaintext, the sealed output is the 16-byte tag alone. The long hex texts are split
// across adjacent literals, which the compiler joins.
TEST(AesGcm, MatchesPublishedVectors) {
    // AES-256 cases 13-15 of the original GCM submission (McGrew and Viega), no associated data.
    const struct {
        const char* key;
        const char* nonce;
        const char* plaintext;
        const char* sealed;  // ciphertext then tag
    } cases[] = {
        {"0000000000000000000000000000000000000000000000000000000000000000",
         "000000000000000000000000", "", "530f8afbc74536b9a963b4f1c4cb738b"},
        {"0000000000000000000000000000000000000000000000000000000000000000",
         "000000000000000000000000", "00000000000000000000000000000000",
         "cea7403d4d606b6e074ec5d3baf39d18d0d1c8a799996bf0265b98b5d48ab919"},
        {"feffe9928665731c6d6a8f9467308308feffe9928665731c6d6a8f9467308308",
         "cafebabefacedbaddecaf888",
         "d9313225f88406e5a55909c5aff5269a86a7a9531534f7da2e4c303d8a318a721c3c0c95956809532fcf0e244"
         "9a6b525"
         "b16aedf5aa0de657ba637b391aafd255",
         "522dc1f099567d07f47f37a32a84427d643a8cdcbfe5c0c97598a2bd2555d1aa8cb08e48590dbb3da7b08b105"
         "6828838"
         "c5f61e6393ba7a0abcc9f662898015adb094dac5d93471bdec1a502270e3cc6c"},
    };
    for (const auto& c : cases) {
        const SecretBytes key = secretHex(c.key);
        // Sealing must give the vector, and opening the vector must give back the plaintext, so
        // both directions are checked against the same bytes.
        EXPECT_EQ(toHex(Crypto::aesGcmSeal(key, fromHex(c.nonce), fromHex(c.plaintext))), c.sealed);
        EXPECT_EQ(toHex(Crypto::aesGcmOpen(key, fromHex(c.nonce), fromHex(c.sealed))), c.plaintext);
    }
}

// Each single-bit change anywhere in the sealed bytes, tag included, must fail. So must another
// nonce, another key, a sealed text one byte short, and 15 bytes, which are too few for a tag; all
// of these throw `AuthenticationError`, not `ArgumentError`.
TEST(AesGcm, AnyChangeFailsAuthentication) {
    const SecretBytes key = SecretBytes::random(32);
    const Bytes nonce = secureRandomBytes(12);
    const Bytes sealed = Crypto::aesGcmSeal(key, nonce, bytesOf("attack at dawn"));
    for (std::size_t i = 0; i < sealed.size(); ++i) {
        Bytes changed = sealed;
        changed[i] ^= 0x01;
        EXPECT_THROW(Crypto::aesGcmOpen(key, nonce, changed), AuthenticationError) << "byte " << i;
    }
    Bytes otherNonce = nonce;
    otherNonce[0] ^= 0x80;
    EXPECT_THROW(Crypto::aesGcmOpen(key, otherNonce, sealed), AuthenticationError);
    EXPECT_THROW(Crypto::aesGcmOpen(SecretBytes::random(32), nonce, sealed), AuthenticationError);
    EXPECT_THROW(Crypto::aesGcmOpen(key, nonce, Bytes(sealed.begin(), sealed.end() - 1)),
                 AuthenticationError);
    EXPECT_THROW(Crypto::aesGcmOpen(key, nonce, Bytes(15)), AuthenticationError);
}

TEST(AesGcm, LibsodiumAndOpenSslSealAlikeAndOpenEachOther) {
    // libsodium's AES-256-GCM is only used when the processor allows it, so the test skips
    // otherwise.
    if (!aes_gcm::sodiumAvailable()) {
        GTEST_SKIP() << "libsodium's AES-256-GCM needs AES-NI and CLMUL";
    }
    const SecretBytes key(patternBytes(32, 3));
    const Bytes nonce = patternBytes(12, 4);
    // Lengths around the 16-byte AES block, the empty plaintext, and a multi-block length that is
    // not a whole number of blocks.
    for (const std::size_t length : {0, 1, 15, 16, 17, 4096 + 3}) {
        const Bytes plaintext = patternBytes(length, 5);
        const Bytes bySodium = aes_gcm::sodiumSeal(key, nonce, plaintext);
        const Bytes byOpenSsl = aes_gcm::opensslSeal(key, nonce, plaintext);
        EXPECT_EQ(toHex(bySodium), toHex(byOpenSsl)) << length;
        EXPECT_EQ(aes_gcm::opensslOpen(key, nonce, bySodium), plaintext) << length;
        EXPECT_EQ(aes_gcm::sodiumOpen(key, nonce, byOpenSsl), plaintext) << length;
        // A changed byte of the ciphertext (or, for an empty one, of the tag) fails both opens.
        Bytes changed = bySodium;
        // For length 0, index 0 is the first tag byte, since the output holds only the tag;
        // otherwise it is a ciphertext byte.
        changed[length / 2] ^= 0x20;
        EXPECT_THROW(aes_gcm::sodiumOpen(key, nonce, changed), AuthenticationError) << length;
        EXPECT_THROW(aes_gcm::opensslOpen(key, nonce, changed), AuthenticationError) << length;
        changed = bySodium;
        // The last byte is always a tag byte.
        changed.back() ^= 0x01;
        EXPECT_THROW(aes_gcm::sodiumOpen(key, nonce, changed), AuthenticationError) << length;
        EXPECT_THROW(aes_gcm::opensslOpen(key, nonce, changed), AuthenticationError) << length;
    }
    EXPECT_THROW(aes_gcm::sodiumOpen(key, nonce, Bytes(15)), AuthenticationError);
    // A 16-byte key and a 16-byte nonce are rejected as arguments, before any authentication is
    // tried.
    EXPECT_THROW(aes_gcm::sodiumSeal(SecretBytes(16), nonce, {}), ArgumentError);
    EXPECT_THROW(aes_gcm::sodiumOpen(key, Bytes(16), Bytes(16)), ArgumentError);
}

TEST(AesGcm, RejectsWrongKeyAndNonceLengths) {
    // Only a 32-byte key and a 12-byte nonce are accepted; open checks the lengths even when the
    // sealed input is tag-sized.
    EXPECT_THROW(Crypto::aesGcmSeal(SecretBytes(16), Bytes(12), {}), ArgumentError);
    EXPECT_THROW(Crypto::aesGcmSeal(SecretBytes(32), Bytes(16), {}), ArgumentError);
    EXPECT_THROW(Crypto::aesGcmOpen(SecretBytes(31), Bytes(12), Bytes(16)), ArgumentError);
}

// One iteration and 80,000 iterations, each producing 64 bytes; a count of 0 throws
// `ArgumentError`.
TEST(Pbkdf2Sha256, MatchesRfc7914Vectors) {
    EXPECT_EQ(
        toHex(Crypto::pbkdf2Sha256(SecretBytes::fromText("passwd"), bytesOf("salt"), 1, 64).view()),
        "55ac046e56e3089fec1691c22544b605f94185216dde0465e68b9d57c20dacbc"
        "49ca9cccf179b645991664b39d77ef317c71b845b1e30bd509112041d3a19783");
    EXPECT_EQ(
        toHex(Crypto::pbkdf2Sha256(SecretBytes::fromText("Password"), bytesOf("NaCl"), 80000, 64)
                  .view()),
        "4ddcd8f60b98be21830cee5ef22701f9641a4418d04c0414aeff08876b34ab56"
        "a1d425a1225833549adb841b51c9b3176a272bdebba1d078478f62b397f33c8d");
    EXPECT_THROW(Crypto::pbkdf2Sha256(SecretBytes::fromText("x"), bytesOf("salt"), 0, 32),
                 ArgumentError);
}

// The second case's salt is the bytes 0 to 15. The last call's 8-byte salt is rejected, while the
// 16-byte salts are accepted.
TEST(Argon2id, MatchesTheReferenceImplementation) {
    // Computed with the reference Argon2 library (argon2-cffi's hash_secret_raw, type ID, p = 1).
    EXPECT_EQ(toHex(Crypto::argon2id(SecretBytes::fromText("password"), bytesOf("somesaltsomesalt"),
                                     {19456, 2}, 32)
                        .view()),
              "2b5dc4054886ec957ef59c73b661c54dd6fb274590b278f657c6d96aac8fa6d1");
    Bytes salt(16);
    for (std::size_t i = 0; i < salt.size(); ++i) {
        salt[i] = static_cast<std::uint8_t>(i);
    }
    EXPECT_EQ(toHex(Crypto::argon2id(SecretBytes::fromText("correct horse battery staple"), salt,
                                     {64, 3}, 32)
                        .view()),
              "bc240e180a205bd2e782cdc64983f247e76aeb8fb2133aec1570b70cccd68bff");
    EXPECT_THROW(Crypto::argon2id(SecretBytes::fromText("p"), Bytes(8), {64, 2}, 32),
                 ArgumentError);
}

// From each seed, the public key and the signature must match the vectors, and verification must
// accept them. Verification returns false, rather than throwing, for a flipped signature bit,
// another message, or a 31-byte public key. Only a 31-byte seed throws.
TEST(Ed25519, MatchesRfc8032Tests1And2) {
    const struct {
        const char* seed;
        const char* publicKey;
        const char* message;
        const char* signature;
    } cases[] = {
        {"9d61b19deffd5a60ba844af492ec2cc44449c5697b326919703bac031cae7f60",
         "d75a980182b10ab7d54bfed3c964073a0ee172f3daa62325af021a68f707511a", "",
         "e5564300c360ac729086e2cc806e828a84877f1eb8e5d974d873e065224901555fb8821590a33bacc61e39701"
         "cf9b46b"
         "d25bf5f0595bbe24655141438e7a100b"},
        {"4ccd089b28ff96da9db6c346ec114e0f5b8a319f35aba624da8cf6ed4fb8a6fb",
         "3d4017c3e843895a92b70aa74d1b7ebc9c982ccf2ec4968cc0cd55f12af4660c", "72",
         "92a009a9f0d4cab8720e820b5f642540a2b27b5416503f8fb3762223ebdb69da085ac1e43e15996e458f3613d"
         "0f11d8c"
         "387b2eaeb4302aeeb00d291612bb0c00"},
    };
    for (const auto& c : cases) {
        const SecretBytes seed = secretHex(c.seed);
        const Bytes message = fromHex(c.message);
        EXPECT_EQ(toHex(Crypto::ed25519PublicKey(seed)), c.publicKey);
        EXPECT_EQ(toHex(Crypto::ed25519Sign(seed, message)), c.signature);
        EXPECT_TRUE(Crypto::ed25519Verify(fromHex(c.publicKey), message, fromHex(c.signature)));
        Bytes badSignature = fromHex(c.signature);
        badSignature[10] ^= 0x04;
        EXPECT_FALSE(Crypto::ed25519Verify(fromHex(c.publicKey), message, badSignature));
        EXPECT_FALSE(
            Crypto::ed25519Verify(fromHex(c.publicKey), bytesOf("other"), fromHex(c.signature)));
        EXPECT_FALSE(Crypto::ed25519Verify(Bytes(31), message, fromHex(c.signature)));
    }
    EXPECT_THROW(Crypto::ed25519PublicKey(SecretBytes(31)), ArgumentError);
}

// The worker's result must equal the direct call's. An `ArgumentError` raised for the 3-byte salt
// reaches the awaiting caller unchanged.
TEST(AsyncDerivation, RunsInAWorkerAndPassesErrorsThrough) {
    const SecretBytes direct =
        Crypto::pbkdf2Sha256(SecretBytes::fromText("passwd"), bytesOf("salt"), 1, 32);
    const SecretBytes viaWorker = test::awaitTask(
        Crypto::pbkdf2Sha256Async(SecretBytes::fromText("passwd"), bytesOf("salt"), 1, 32));
    EXPECT_TRUE(viaWorker.equals(direct.view()));
    EXPECT_THROW(
        test::awaitTask(Crypto::argon2idAsync(SecretBytes::fromText("p"), Bytes(3), {64, 2}, 32)),
        ArgumentError);
}

// Changing the copy's first byte leaves the original's text intact, which shows the copy is deep.
// A move leaves the source empty. `equals` fails both for one changed byte and for a shorter
// prefix.
TEST(SecretBytesBuffer, CopiesAreDeepAndMovesEmptyTheSource) {
    SecretBytes original(bytesOf("key material"));
    SecretBytes copy = original;
    copy.data()[0] = 'K';
    EXPECT_EQ(textOf(original.view()), "key material");
    SecretBytes moved = std::move(original);
    EXPECT_TRUE(original.empty());  // NOLINT(bugprone-use-after-move): the move empties it
    EXPECT_TRUE(moved.equals(bytesOf("key material")));
    EXPECT_FALSE(moved.equals(bytesOf("key materiaL")));
    EXPECT_FALSE(moved.equals(bytesOf("key")));
    // Two random 32-byte keys are expected to differ.
    EXPECT_NE(toHex(SecretBytes::random(32).view()), toHex(SecretBytes::random(32).view()));
}

}  // namespace
}  // namespace corvane
