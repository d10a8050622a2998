/*
 * Builds a throwaway certificate authority in memory with OpenSSL and issues server identities for
 * Qt. The constructor makes a P-256 key and a self-signed certificate carrying CA extensions.
 * `issue()` makes a fresh key and a leaf certificate signed with the authority's key, then carries
 * both through PEM into Qt types. Each OpenSSL step goes through `check`, which throws
 * `std::runtime_error`. The unique_ptr deleters free keys, certificates and BIOs as the stack
 * unwinds.
 */
#include "net/test_certificate_authority.h"

#include <openssl/bio.h>
#include <openssl/buffer.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <stdexcept>

namespace corvane::test {
namespace {

// These deleters let `unique_ptr` release OpenSSL objects on every path, including when `check`
// throws midway.
struct PkeyFree {
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct X509Free {
    void operator()(X509* cert) const { X509_free(cert); }
};
struct BioFree {
    void operator()(BIO* bio) const { BIO_free(bio); }
};
using Pkey = std::unique_ptr<EVP_PKEY, PkeyFree>;
using Cert = std::unique_ptr<X509, X509Free>;
using Bio = std::unique_ptr<BIO, BioFree>;

void check(bool ok, const char* what) {
    if (!ok) {
        throw std::runtime_error(std::string("test authority: ") + what);
    }
}

Pkey newKey() {
    Pkey key(EVP_EC_gen("P-256"));
    check(key != nullptr, "key generation");
    return key;
}

// Setting both issuer and subject in the context lets values such as `hash` and `keyid:always` be
// computed from the certificates. `X509_add_ext` stores its own copy, so the extension is freed
// before the result is checked.
void addExtension(X509* cert, X509* issuer, int nid, const std::string& value) {
    X509V3_CTX context;
    X509V3_set_ctx(&context, issuer, cert, nullptr, nullptr, 0);
    X509_EXTENSION* extension = X509V3_EXT_conf_nid(nullptr, &context, nid, value.c_str());
    check(extension != nullptr, "extension");
    const int added = X509_add_ext(cert, extension, -1);
    X509_EXTENSION_free(extension);
    check(added == 1, "adding an extension");
}

// A certificate for `subjectKey`, with the subject name `commonName`, before extensions and
// signature. A null issuer makes it self-issued.
Cert newCertificate(EVP_PKEY* subjectKey, const std::string& commonName, X509* issuer) {
    Cert cert(X509_new());
    check(cert != nullptr, "certificate");
    unsigned char serial[16];
    check(RAND_bytes(serial, sizeof serial) == 1, "serial");
    // Sixteen random bytes give each certificate its own serial; clearing the top bit keeps the
    // DER integer positive.
    serial[0] &= 0x7f;
    BIGNUM* number = BN_bin2bn(serial, sizeof serial, nullptr);
    check(number != nullptr && BN_to_ASN1_INTEGER(number, X509_get_serialNumber(cert.get())),
          "serial");
    BN_free(number);
    // Version 2 is X.509 v3, since the field counts from zero; extensions need v3.
    check(X509_set_version(cert.get(), 2) == 1, "version");
    // Validity runs from 3600 s before now to 86400 s after, so a clock slightly behind still
    // accepts the certificate.
    check(X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600) != nullptr, "not before");
    check(X509_gmtime_adj(X509_getm_notAfter(cert.get()), 86400) != nullptr, "not after");
    check(X509_set_pubkey(cert.get(), subjectKey) == 1, "public key");
    X509_NAME* name = X509_get_subject_name(cert.get());
    check(X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_UTF8,
                                     reinterpret_cast<const unsigned char*>(commonName.c_str()), -1,
                                     -1, 0) == 1,
          "subject");
    // With no issuer, the issuer name is the certificate's own subject, which makes it
    // self-issued.
    check(X509_set_issuer_name(cert.get(), issuer ? X509_get_subject_name(issuer) : name) == 1,
          "issuer");
    return cert;
}

QByteArray pemOf(X509* cert) {
    Bio bio(BIO_new(BIO_s_mem()));
    check(bio && PEM_write_bio_X509(bio.get(), cert) == 1, "certificate PEM");
    BUF_MEM* memory = nullptr;
    BIO_get_mem_ptr(bio.get(), &memory);
    // The QByteArray copies the BIO's buffer, so the bytes survive the BIO being freed on return.
    return QByteArray(memory->data, static_cast<qsizetype>(memory->length));
}

QByteArray pemOf(EVP_PKEY* key) {
    Bio bio(BIO_new(BIO_s_mem()));
    check(
        bio && PEM_write_bio_PrivateKey(bio.get(), key, nullptr, nullptr, 0, nullptr, nullptr) == 1,
        "key PEM");
    BUF_MEM* memory = nullptr;
    BIO_get_mem_ptr(bio.get(), &memory);
    return QByteArray(memory->data, static_cast<qsizetype>(memory->length));
}

}  // namespace

// Keeps the OpenSSL types out of the header, which holds only a pointer to this struct.
struct TestCertificateAuthority::Keys {
    Pkey key;
    Cert cert;
};

TestCertificateAuthority::TestCertificateAuthority(const std::string& commonName)
    : keys_(std::make_unique<Keys>()) {
    keys_->key = newKey();
    // Extensions are added before signing because the signature covers them.
    keys_->cert = newCertificate(keys_->key.get(), commonName, nullptr);
    X509* cert = keys_->cert.get();
    addExtension(cert, cert, NID_basic_constraints, "critical,CA:TRUE");
    addExtension(cert, cert, NID_key_usage, "critical,keyCertSign,cRLSign");
    addExtension(cert, cert, NID_subject_key_identifier, "hash");
    check(X509_sign(cert, keys_->key.get(), EVP_sha256()) > 0, "signing the authority");
}

TestCertificateAuthority::~TestCertificateAuthority() = default;

QSslCertificate TestCertificateAuthority::certificate() const {
    return QSslCertificate(pemOf(keys_->cert.get()), QSsl::Pem);
}

TestServerIdentity TestCertificateAuthority::issue(
    const std::vector<std::string>& hostNames) const {
    // The first host becomes the common name and every host goes into the subject alternative
    // names; for example {"a.test","b.test"} gives `DNS:a.test,DNS:b.test`.
    check(!hostNames.empty(), "a server certificate needs a host name");
    Pkey key = newKey();
    Cert cert = newCertificate(key.get(), hostNames.front(), keys_->cert.get());
    std::string alternativeNames;
    for (const auto& host : hostNames) {
        alternativeNames += (alternativeNames.empty() ? "DNS:" : ",DNS:") + host;
    }
    X509* issuer = keys_->cert.get();
    addExtension(cert.get(), issuer, NID_basic_constraints, "critical,CA:FALSE");
    addExtension(cert.get(), issuer, NID_key_usage, "critical,digitalSignature");
    addExtension(cert.get(), issuer, NID_ext_key_usage, "serverAuth");
    addExtension(cert.get(), issuer, NID_subject_alt_name, alternativeNames);
    // `keyid:always` copies the subject key identifier the constructor gave the authority, and
    // fails if the issuer has none.
    addExtension(cert.get(), issuer, NID_authority_key_identifier, "keyid:always");
    // Signed with the authority's key, not the server's, so a client trusting `certificate()`
    // accepts the server.
    check(X509_sign(cert.get(), keys_->key.get(), EVP_sha256()) > 0, "signing the server");
    TestServerIdentity identity;
    identity.certificate = QSslCertificate(pemOf(cert.get()), QSsl::Pem);
    identity.key = QSslKey(pemOf(key.get()), QSsl::Ec, QSsl::Pem);
    // Qt reports a PEM it cannot read by returning null objects rather than throwing, so both are
    // checked here.
    check(!identity.certificate.isNull() && !identity.key.isNull(), "loading into Qt");
    return identity;
}

}  // namespace corvane::test
