#pragma once

#include <QCoroTask>
#include <memory>

#include "net/http_client.h"

namespace corvane {

// The program's HTTP clients come from the network module (data/network beside the application
// library): Qt's network library and what it brings (Kerberos, proxy discovery, the TLS backend)
// load with the first client or the TLS warm-up, not with the program. The module is built from
// the program's own sources by the same compiler, so its boundary is the HttpClient interface
// itself: requests, answers and errors cross it as the program's own types.
namespace network_module {

// Makes clients on QNetworkAccessManager with the system's certificate store and a direct
// connection; the first loads the module. Without the module each client fails every request
// with a StateError.
HttpClientFactory httpClients();
// Loads the module, then its TLS backend and the system's certificates, in worker threads (see
// warmUpTls in net/tls_warm_up.h). Never fails.
QCoro::Task<> warmUpTls();

// What the module offers, from its entry function.
struct Entry {
    std::unique_ptr<HttpClient> (*makeClient)();  // a client as described at `httpClients`
    QCoro::Task<> (*warmUpTls)();                 // warmUpTls of net/tls_warm_up.h
};
// The name of the entry function the module exports: `const Entry* corvane_network_module()`.
inline constexpr const char* kEntryName = "corvane_network_module";
using EntryFunction = const Entry* (*)();

}  // namespace network_module
}  // namespace corvane
