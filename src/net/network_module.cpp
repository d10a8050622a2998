#include "net/network_module.h"

#include "core/error.h"
#include "core/module_loader.h"
#include "core/worker.h"

namespace corvane::network_module {
namespace {

// The module's entry, loaded on the first call; null when the module is missing.
const Entry* loadedModule() {
    static const Entry* const entry = [] {
        const auto function =
            reinterpret_cast<EntryFunction>(loadModuleEntry(QStringLiteral("network"), kEntryName));
        return function != nullptr ? function() : nullptr;
    }();
    return entry;
}

// Stands in for the module's clients when it is missing.
class MissingModuleClient final : public HttpClient {
  public:
    QCoro::Task<HttpResponse> send(HttpRequest /*request*/) override {
        throw StateError("The network module of this installation is missing");
        co_return HttpResponse{};
    }
    void close() override {}
};

}  // namespace

HttpClientFactory httpClients() {
    return []() -> std::unique_ptr<HttpClient> {
        if (const Entry* module = loadedModule()) {
            return module->makeClient();
        }
        return std::make_unique<MissingModuleClient>();
    };
}

QCoro::Task<> warmUpTls() {
    const Entry* module = co_await runInWorker([] { return loadedModule(); });
    if (module != nullptr) {
        co_await module->warmUpTls();
    }
}

}  // namespace corvane::network_module
