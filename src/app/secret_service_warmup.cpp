#include "app/secret_service_warmup.h"

#if defined(__linux__)
#include <dlfcn.h>
#endif

namespace corvane {

SecretServiceWarmup::SecretServiceWarmup() {
#if defined(__linux__)
    // The keychain loads the same soname later and gets this mapping; the handle is kept for
    // the life of the process, as the keychain keeps its own.
    worker_ = std::thread([] { (void)dlopen("libsecret-1.so.0", RTLD_LAZY | RTLD_LOCAL); });
#endif
}

SecretServiceWarmup::~SecretServiceWarmup() {
    if (worker_.joinable()) {
        worker_.join();
    }
}

}  // namespace corvane
