#include "security/keychain_secure_store.h"

#include <qt6keychain/keychain.h>
#include <QCoroSignal>
#include <QTimer>

#include <memory>

#include "core/error.h"

namespace corvane {
namespace {

// Jobs are owned here, not deleted by QtKeychain behind our back.
struct JobDeleter {
    void operator()(QKeychain::Job* job) const { job->deleteLater(); }
};
template <typename J>
using JobPointer = std::unique_ptr<J, JobDeleter>;

template <typename J>
JobPointer<J> makeJob(const QString& service, const std::string& key) {
    JobPointer<J> job(new J(service));
    job->setAutoDelete(false);
    job->setInsecureFallback(false);
    job->setKey(QString::fromStdString(key));
    return job;
}

// Starts the job from the event loop, so its finished signal cannot fire before we wait for it.
QCoro::Task<> run(QKeychain::Job* job) {
    QTimer::singleShot(0, job, [job] { job->start(); });
    co_await qCoro(job, &QKeychain::Job::finished);
}

[[noreturn]] void fail(const QKeychain::Job& job) {
    std::string message = "The OS secure store is unavailable: " + job.errorString().toStdString();
    if (job.error() == QKeychain::AccessDenied || job.error() == QKeychain::AccessDeniedByUser) {
        throw SecureStoreDeniedError(std::move(message));
    }
    throw StateError(std::move(message));
}

}  // namespace

KeychainSecureStore::KeychainSecureStore(QString service) : service_(std::move(service)) {}

QCoro::Task<std::optional<std::string>> KeychainSecureStore::read(std::string key) {
    const auto job = makeJob<QKeychain::ReadPasswordJob>(service_, key);
    co_await run(job.get());
    if (job->error() == QKeychain::EntryNotFound) {
        co_return std::nullopt;
    }
    if (job->error() != QKeychain::NoError) {
        fail(*job);
    }
    const QByteArray data = job->binaryData();
    co_return std::string(data.constData(), static_cast<std::size_t>(data.size()));
}

QCoro::Task<> KeychainSecureStore::write(std::string key, std::string value) {
    const auto job = makeJob<QKeychain::WritePasswordJob>(service_, key);
    job->setBinaryData(QByteArray(value.data(), static_cast<qsizetype>(value.size())));
    co_await run(job.get());
    if (job->error() != QKeychain::NoError) {
        fail(*job);
    }
}

QCoro::Task<std::optional<SecretBytes>> KeychainSecureStore::readSecret(std::string key) {
    const auto job = makeJob<QKeychain::ReadPasswordJob>(service_, key);
    co_await run(job.get());
    if (job->error() == QKeychain::EntryNotFound) {
        co_return std::nullopt;
    }
    if (job->error() != QKeychain::NoError) {
        fail(*job);
    }
    // A shallow handle on the job's buffer; Qt's own copies inside the job are out of our reach.
    const QByteArray data = job->binaryData();
    std::optional<SecretBytes> value =
        SecretBytes(ByteView(reinterpret_cast<const std::uint8_t*>(data.constData()),
                             static_cast<std::size_t>(data.size())));
    co_return value;
}

QCoro::Task<> KeychainSecureStore::writeSecret(std::string key, SecretBytes value) {
    const auto job = makeJob<QKeychain::WritePasswordJob>(service_, key);
    // Raw data: the job reads the secret where it lives; `value` outlives the job's use of it.
    job->setBinaryData(QByteArray::fromRawData(reinterpret_cast<const char*>(value.data()),
                                               static_cast<qsizetype>(value.size())));
    co_await run(job.get());
    job->setBinaryData(QByteArray());
    if (job->error() != QKeychain::NoError) {
        fail(*job);
    }
}

QCoro::Task<> KeychainSecureStore::remove(std::string key) {
    const auto job = makeJob<QKeychain::DeletePasswordJob>(service_, key);
    co_await run(job.get());
    if (job->error() != QKeychain::NoError && job->error() != QKeychain::EntryNotFound) {
        fail(*job);
    }
}

}  // namespace corvane
