// The network module's entry (see net/network_module.h).
#include "net/network_module.h"
#include "net/qt_http_client.h"
#include "net/tls_warm_up.h"

#ifdef _WIN32
// Makes the entry function visible in the built module so it can be looked up by name.
#define CORVANE_NETWORK_EXPORT __declspec(dllexport)
#else
#define CORVANE_NETWORK_EXPORT __attribute__((visibility("default")))
#endif

namespace corvane {
namespace {

std::unique_ptr<HttpClient> makeClient() {
    return std::make_unique<QtHttpClient>();
}

// A constant with static storage, so the pointer handed out stays valid for the module's life.
constexpr network_module::Entry kEntry{&makeClient, &warmUpTls};

}  // namespace
}  // namespace corvane

// extern "C" keeps the symbol unmangled, matching the name the loader looks up.
extern "C" CORVANE_NETWORK_EXPORT const corvane::network_module::Entry* corvane_network_module() {
    return &corvane::kEntry;
}
