#include <gtest/gtest.h>

#include <QCoroTask>

#include "await_task.h"

#include "core/crypto_basics.h"
#include "core/error.h"
#include "security/crypto.h"

namespace corvane {
namespace {

SecretBytes secretHex(std::string_view hex) {
    return SecretBytes(fromHex(hex));
}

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
        const ByteView data(reinterpret_cast<const std::uint8_t*>(c.data.data()), c.data.size());
        EXPECT_EQ(toHex(hmac(c.hash, c.key, data)), c.mac) << c.key.size() << " " << c.data;
    }
}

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
        EXPECT_EQ(toHex(Crypto::aesGcmSeal(key, fromHex(c.nonce), fromHex(c.plaintext))), c.sealed);
        EXPECT_EQ(toHex(Crypto::aesGcmOpen(key, fromHex(c.nonce), fromHex(c.sealed))), c.plaintext);
    }
}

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

TEST(AesGcm, RejectsWrongKeyAndNonceLengths) {
    EXPECT_THROW(Crypto::aesGcmSeal(SecretBytes(16), Bytes(12), {}), ArgumentError);
    EXPECT_THROW(Crypto::aesGcmSeal(SecretBytes(32), Bytes(16), {}), ArgumentError);
    EXPECT_THROW(Crypto::aesGcmOpen(SecretBytes(31), Bytes(12), Bytes(16)), ArgumentError);
}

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
    EXPECT_NE(toHex(SecretBytes::random(32).view()), toHex(SecretBytes::random(32).view()));
}

}  // namespace
}  // namespace corvane
