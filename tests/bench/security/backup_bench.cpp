// Backing up and restoring a vault of 10,000 accounts and 10,000 logins: sealing with the export
// format, the transfer (upload, then download) over loopback TLS to an in-memory backup service,
// and opening. Goal: the transfer adds no more than the sealing costs ("transfer_over_seal" ≤ 1).
//
// The service answers an upload with the stored copy, blob included, so a transfer carries the
// Base64 blob three times: up with the upload, down with its answer, down with the download.
// BM_ThreeBlobLegsWithoutBackupWork moves the same three bodies through the same HTTP client and
// test server with no JSON or Base64 work on either side: the floor under the transfer.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <chrono>
#include <ctime>
#include <memory>
#include <string>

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
    double upload = 0;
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
        upload += millisecondsSince(start);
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
    state.counters["upload_ms"] = upload / runs;
    state.counters["download_ms"] = (transfer - upload) / runs;
    state.counters["transfer_cpu_ms"] = transferCpu / runs;
    state.counters["transfer_main_cpu_ms"] = transferThreadCpu / runs;
    state.counters["open_ms"] = open / runs;
    state.counters["sealed_MB"] = static_cast<double>(bytes) / 1048576.0;
    state.counters["transfer_over_seal"] = transfer / seal;
}
BENCHMARK(BM_BackupAndRestoreTwentyThousandEntries)->Unit(benchmark::kMillisecond)->Iterations(3);

// The transfer's three legs as bare bytes: a PUT whose answer echoes its body, then a GET of the
// same body, each body as long as the backup's upload text.
void BM_ThreeBlobLegsWithoutBackupWork(benchmark::State& state) {
    application();
    test::HttpsTestbed bed({std::string(deployment::kServiceHost)}, test::TestbedThread::own);
    bed.server.setKeepAlive(true);
    auto stored = std::make_shared<std::string>();
    bed.server.setResponder([stored](const test::RecordedRequest& request) {
        if (request.method == "PUT") {
            *stored = request.body;
        }
        return test::serviceAnswer(200, *stored);
    });
    const std::size_t sealed =
        EncryptedExport::sealContentsBlocking(bigVault(), "correct horse battery staple").size();
    const std::string body(R"({"encryptedBlob":")" + std::string((sealed + 2) / 3 * 4, 'A') +
                           R"("})");
    const std::string url = CorvaneBackupHttpApi::defaultEndpoint();
    double upload = 0;
    double download = 0;
    for (auto _ : state) {
        QtHttpClient client(bed.clientOptions());
        HttpRequest put;
        put.method = "PUT";
        put.url = url;
        put.headers = {{"Content-Type", "application/json"}};
        put.body = body;
        put.maxBodyBytes = kBackupResponseCap;
        HttpRequest get;
        get.url = url;
        get.maxBodyBytes = kBackupResponseCap;

        auto start = Clock::now();
        const HttpResponse echoed = complete(client.send(std::move(put)));
        upload += millisecondsSince(start);
        start = Clock::now();
        const HttpResponse fetched = complete(client.send(std::move(get)));
        download += millisecondsSince(start);
        if (echoed.body.size() != body.size() || fetched.body.size() != body.size()) {
            state.SkipWithError("a body came back cut");
        }
    }
    const auto runs = static_cast<double>(state.iterations());
    state.counters["upload_ms"] = upload / runs;
    state.counters["download_ms"] = download / runs;
    state.counters["floor_ms"] = (upload + download) / runs;
}
BENCHMARK(BM_ThreeBlobLegsWithoutBackupWork)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
