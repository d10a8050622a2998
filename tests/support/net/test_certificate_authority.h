#pragma once

#include <memory>
#include <string>
#include <vector>

#include <QSslCertificate>
#include <QSslKey>

namespace corvane::test {

// A server's certificate and private key, as the TLS test server presents them.
struct TestServerIdentity {
    QSslCertificate certificate;
    QSslKey key;
};

// A certificate authority made in memory when a test starts (P-256 keys, valid from an hour ago
// for a day) and thrown away with it. Nothing is written to disk.
class TestCertificateAuthority {
  public:
    explicit TestCertificateAuthority(const std::string& commonName = "Corvane test authority");
    ~TestCertificateAuthority();
    TestCertificateAuthority(const TestCertificateAuthority&) = delete;
    TestCertificateAuthority& operator=(const TestCertificateAuthority&) = delete;

    // The authority's own certificate, for the client's trust list.
    QSslCertificate certificate() const;
    // A server certificate for the given DNS names, signed by this authority.
    TestServerIdentity issue(const std::vector<std::string>& hostNames) const;

  private:
    struct Keys;
    std::unique_ptr<Keys> keys_;
};

}  // namespace corvane::test
