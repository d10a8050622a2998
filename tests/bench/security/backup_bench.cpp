// Backing up and restoring a vault of 10,000 accounts and 10,000 logins: sealing with the export
// format, the transfer (upload, then download) over loopback TLS to an in-memory backup service,
// and opening. Goal: the transfer adds no more than the sealing costs ("transfer_over_seal" ≤ 1).
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <chrono>
#include <ctime>
#include <memory>

#include "deployment/deployment_settings.h"
#include "net/fake_backup_service.h"
#include "net/https_testbed.h"
#include "security/backup.h"
#include "security/cloud_backup.h"
#include "security/encrypted_export.h"

namespace {

using namespace corvane;
using Clock = std::chrono::steady_clock;

QCoreApplication& application() {
    static int argc = 1;
    static char name[] = "backup_bench";
    static char* argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
    return app;
}

// Runs a task to completion in a local event loop and returns its value.
template <typename T>
T complete(QCoro::Task<T> task) {
    std::optional<T> value;
    QEventLoop loop;
    auto runner = [](QCoro::Task<T> inner, std::optional<T>& out, QEventLoop& l) -> QCoro::Task<> {
        out.emplace(co_await std::move(inner));
        l.quit();
    }(std::move(task), value, loop);
    if (!value) {
        loop.exec();
    }
    return std::move(*value);
}

VaultContents bigVault() {
    VaultContents contents;
    for (int i = 0; i < 10000; ++i) {
        const std::string n = std::to_string(i);
        contents.accounts.push_back({"account-" + n, "Issuer " + n, "user" + n + "@example.com",
                                     "JBSWY3DPEHPK3PXPJBSWY3DPEHPK3PXP", TotpAlgorithm::sha1, 6,
                                     30});
        contents.logins.push_back({LoginItem::newId(), "Site " + n, "user" + n, "password-" + n,
                                   "https://site" + n + ".example", "note " + n});
    }
    return contents;
}

// CPU time of the whole process (the client, and the in-process server and proxy) so far.
double processCpuMilliseconds() {
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1000.0 + static_cast<double>(now.tv_nsec) / 1e6;
}

// CPU time of the calling thread so far: on the benchmark's thread, the client's own share
// (Qt's network thread does the client's TLS and socket work beside it).
double threadCpuMilliseconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1000.0 + static_cast<double>(now.tv_nsec) / 1e6;
}

double millisecondsSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

void BM_BackupAndRestoreTwentyThousandEntries(benchmark::State& state) {
    application();
    const VaultContents vault = bigVault();
    const std::string passphrase = "correct horse battery staple";
    // The service on a thread of its own, as on another machine: the client's thread does only
    // the client's work.
    test::HttpsTestbed bed({std::string(deployment::kServiceHost)}, test::TestbedThread::own);
    // The upload and the download share one connection, as they would with a real service.
    bed.server.setKeepAlive(true);
    test::FakeBackupService service;
    service.serveOn(bed.server);
    const BackupCredentials credentials{"AAAAAAAAAAAAAAAAAAAAAA", std::string(43, 'T')};
    std::optional<std::int64_t> revision;
    double seal = 0;
    double transfer = 0;
    double transferCpu = 0;
    double transferThreadCpu = 0;
    double open = 0;
    std::size_t bytes = 0;
    for (auto _ : state) {
        auto start = Clock::now();
        Bytes sealed = EncryptedExport::sealContentsBlocking(vault, passphrase);
        seal += millisecondsSince(start);
        bytes = sealed.size();

        // A client of its own for each backup: every transfer opens its connection.
        CorvaneBackupHttpApi api(std::make_unique<QtHttpClient>(bed.clientOptions()));
        start = Clock::now();
        const double cpuStart = processCpuMilliseconds();
        const double threadCpuStart = threadCpuMilliseconds();
        revision = complete(api.upload(credentials, std::move(sealed), revision)).revision;
        const std::optional<BackupEnvelope> stored = complete(api.download(credentials));
        transfer += millisecondsSince(start);
        transferCpu += processCpuMilliseconds() - cpuStart;
        transferThreadCpu += threadCpuMilliseconds() - threadCpuStart;

        start = Clock::now();
        const VaultContents restored =
            EncryptedExport::openContentsBlocking(stored->blob, passphrase);
        open += millisecondsSince(start);
        if (restored.accounts.size() != vault.accounts.size()) {
            state.SkipWithError("the restored vault differs");
        }
    }
    const auto runs = static_cast<double>(state.iterations());
    state.counters["seal_ms"] = seal / runs;
    state.counters["transfer_ms"] = transfer / runs;
    state.counters["transfer_cpu_ms"] = transferCpu / runs;
    state.counters["transfer_main_cpu_ms"] = transferThreadCpu / runs;
    state.counters["open_ms"] = open / runs;
    state.counters["sealed_MB"] = static_cast<double>(bytes) / 1048576.0;
    state.counters["transfer_over_seal"] = transfer / seal;
}
BENCHMARK(BM_BackupAndRestoreTwentyThousandEntries)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
