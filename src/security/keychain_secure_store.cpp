#include "security/keychain_secure_store.h"

#include <qt6keychain/keychain.h>
#include <QCoreApplication>
#include <QCoroFuture>
#include <QDeadlineTimer>
#include <QFuture>
#include <QMutex>
#include <QPromise>
#include <QThread>

#include <memory>
#include <type_traits>

#include "core/error.h"

namespace corvane {
namespace {

// What a finished job left behind: its error and, for a read, the data it found.
struct JobOutcome {
    QKeychain::Error error = QKeychain::OtherError;
    QString errorString;
    QByteArray data;
};

// The keychain thread and an object living on it that jobs are posted to and parented by. Both
// are made on first use and go when the application object does.
QMutex gThreadLock;
QThread* gThread = nullptr;
QObject* gJobParent = nullptr;

void stopKeychainThread() {
    const QMutexLocker locker(&gThreadLock);
    if (gThread == nullptr) {
        return;
    }
    gThread->quit();
    // A job blocked inside the platform's client (a service that stopped answering) must not
    // hold up the program's exit; the thread and its objects are then left to the process's end.
    if (gThread->wait(QDeadlineTimer(2000))) {
        // Jobs still pending are deleted with their parent, which ends their callers' waits.
        delete gJobParent;
        delete gThread;
    }
    gJobParent = nullptr;
    gThread = nullptr;
}

QObject& jobParent() {
    const QMutexLocker locker(&gThreadLock);
    if (gThread == nullptr) {
        gThread = new QThread;
        gThread->setObjectName(QStringLiteral("keychain"));
        gJobParent = new QObject;
        gJobParent->moveToThread(gThread);
        gThread->start();
        qAddPostRoutine(stopKeychainThread);
    }
    return *gJobParent;
}

// Runs a job of type J on the keychain thread: `setUp` fills it in there, before it starts. The
// job is made, run and deleted on that thread; only its outcome comes back.
template <typename J, typename SetUp>
QCoro::Task<JobOutcome> runJob(QString service, QString key, SetUp setUp) {
    auto promise = std::make_shared<QPromise<JobOutcome>>();
    QFuture<JobOutcome> finished = promise->future();
    promise->start();
    QObject& parent = jobParent();
    QMetaObject::invokeMethod(&parent, [&parent, promise, service, key, setUp]() mutable {
        auto* job = new J(service, &parent);
        job->setAutoDelete(false);
        job->setInsecureFallback(false);
        job->setKey(key);
        setUp(*job);
        QObject::connect(job, &QKeychain::Job::finished, job, [job, promise] {
            JobOutcome outcome{job->error(), job->errorString(), {}};
            if constexpr (std::is_same_v<J, QKeychain::ReadPasswordJob>) {
                outcome.data = job->binaryData();
            }
            if constexpr (std::is_same_v<J, QKeychain::WritePasswordJob>) {
                // The job no longer refers to the caller's buffer.
                job->setBinaryData(QByteArray());
            }
            promise->addResult(std::move(outcome));
            promise->finish();
            job->deleteLater();
        });
        job->start();
    });
    co_await finished;
    if (finished.resultCount() == 0) {
        co_return JobOutcome{QKeychain::OtherError, QStringLiteral("the keychain stopped"), {}};
    }
    // A copy, not takeResult(): taking resets the future, and its watcher inside co_await then
    // reports it finished a second time.
    co_return finished.result();
}

// Runs a job that needs nothing beyond its key.
template <typename J>
QCoro::Task<JobOutcome> runJob(const QString& service, const std::string& key) {
    return runJob<J>(service, QString::fromStdString(key), [](J&) {});
}

[[noreturn]] void fail(const JobOutcome& job) {
    std::string message = "The OS secure store is unavailable: " + job.errorString.toStdString();
    if (job.error == QKeychain::AccessDenied || job.error == QKeychain::AccessDeniedByUser) {
        throw SecureStoreDeniedError(std::move(message));
    }
    throw StateError(std::move(message));
}

// Stores `data` under `key`; the job lets go of the data before this wait ends.
QCoro::Task<> writeData(QString service, std::string key, QByteArray data) {
    QCoro::Task<JobOutcome> running = runJob<QKeychain::WritePasswordJob>(
        service, QString::fromStdString(key),
        [data](QKeychain::WritePasswordJob& job) { job.setBinaryData(data); });
    const JobOutcome job = co_await std::move(running);
    if (job.error != QKeychain::NoError) {
        fail(job);
    }
}

}  // namespace

KeychainSecureStore::KeychainSecureStore(QString service,
                                         std::shared_ptr<SecretServicePrefetch> prefetch)
    : service_(std::move(service)), prefetch_(std::move(prefetch)) {}

SecretServicePrefetch* KeychainSecureStore::prefetchOf(const std::string& key) const {
    return prefetch_ != nullptr && prefetch_->reads(service_, key) ? prefetch_.get() : nullptr;
}

QCoro::Task<SecretServicePrefetch::Entry> KeychainSecureStore::takePrefetched(std::string key) {
    SecretServicePrefetch* prefetch = prefetchOf(key);
    if (prefetch == nullptr) {
        co_return SecretServicePrefetch::Entry{};
    }
    // Named tasks: temporaries inside a co_await expression are destroyed twice by g++ 12.
    QCoro::Task<SecretServicePrefetch::Entry> taking = prefetch->take(std::move(key));
    SecretServicePrefetch::Entry entry = co_await std::move(taking);
    co_return entry;
}

void KeychainSecureStore::dropPrefetched(const std::string& key) {
    if (SecretServicePrefetch* prefetch = prefetchOf(key)) {
        prefetch->drop(key);
    }
}

QCoro::Task<std::optional<std::string>> KeychainSecureStore::read(std::string key) {
    QCoro::Task<SecretServicePrefetch::Entry> taking = takePrefetched(key);
    const SecretServicePrefetch::Entry early = co_await std::move(taking);
    if (early.known) {
        co_return early.value
            ? std::optional<std::string>(std::string(
                  reinterpret_cast<const char*>(early.value->data()), early.value->size()))
            : std::nullopt;
    }
    QCoro::Task<JobOutcome> running = runJob<QKeychain::ReadPasswordJob>(service_, key);
    const JobOutcome job = co_await std::move(running);
    if (job.error == QKeychain::EntryNotFound) {
        co_return std::nullopt;
    }
    if (job.error != QKeychain::NoError) {
        fail(job);
    }
    co_return std::string(job.data.constData(), static_cast<std::size_t>(job.data.size()));
}

QCoro::Task<> KeychainSecureStore::write(std::string key, std::string value) {
    dropPrefetched(key);
    QCoro::Task<> writing =
        writeData(service_, key, QByteArray(value.data(), static_cast<qsizetype>(value.size())));
    co_await std::move(writing);
}

QCoro::Task<std::optional<SecretBytes>> KeychainSecureStore::readSecret(std::string key) {
    QCoro::Task<SecretServicePrefetch::Entry> taking = takePrefetched(key);
    SecretServicePrefetch::Entry early = co_await std::move(taking);
    if (early.known) {
        co_return std::move(early.value);
    }
    QCoro::Task<JobOutcome> running = runJob<QKeychain::ReadPasswordJob>(service_, key);
    const JobOutcome job = co_await std::move(running);
    if (job.error == QKeychain::EntryNotFound) {
        co_return std::nullopt;
    }
    if (job.error != QKeychain::NoError) {
        fail(job);
    }
    // Copied from the job's own buffer; Qt's copies inside the job are out of our reach.
    std::optional<SecretBytes> value =
        SecretBytes(ByteView(reinterpret_cast<const std::uint8_t*>(job.data.constData()),
                             static_cast<std::size_t>(job.data.size())));
    co_return value;
}

QCoro::Task<> KeychainSecureStore::writeSecret(std::string key, SecretBytes value) {
    dropPrefetched(key);
    // Raw data: the job reads the secret where it lives; `value` outlives the job's use of it.
    QCoro::Task<> writing =
        writeData(service_, key,
                  QByteArray::fromRawData(reinterpret_cast<const char*>(value.data()),
                                          static_cast<qsizetype>(value.size())));
    co_await std::move(writing);
}

QCoro::Task<> KeychainSecureStore::remove(std::string key) {
    dropPrefetched(key);
    QCoro::Task<JobOutcome> running = runJob<QKeychain::DeletePasswordJob>(service_, key);
    const JobOutcome job = co_await std::move(running);
    if (job.error != QKeychain::NoError && job.error != QKeychain::EntryNotFound) {
        fail(job);
    }
}

}  // namespace corvane
