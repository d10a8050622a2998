#include "platform/camera_service.h"

#include <QCoroFuture>
#include <QFuture>
#include <QPromise>
#include <cstdint>
#include <deque>
#include <exception>
#include <optional>
#include <string>
#include <utility>

#include "core/error.h"

namespace corvane {

QCoro::Task<> CameraController::initialize() {
    try {
        auto task = start();
        co_await std::move(task);
    } catch (...) {
        settled_ = true;
        emit initializationSettled();
        throw;
    }
    initialized_ = true;
    settled_ = true;
    emit initializationSettled();
}

QCoro::Task<> CameraController::waitInitializationSettled() {
    if (settled_) {
        co_return;
    }
    auto settled = qCoro(this, &CameraController::initializationSettled);
    co_await std::move(settled);
}

namespace {

// The outcome of one camera-list load.
struct CameraList {
    QList<CameraDescription> cameras;  // the cameras found
    std::optional<std::string> error;  // the error's text form when the load failed
};

}  // namespace

struct CameraService::Shared {
    std::optional<QFuture<CameraList>> load;  // the kept camera-list load
    std::uint64_t generation = 0;             // numbers the loads, so only the kept one is dropped
    std::deque<std::function<QCoro::Task<>()>> queued;  // serial operations not started yet
    bool draining = false;                              // an operation of the queue runs

    // Drops the kept load if it is still the one numbered `which`.
    void drop(std::uint64_t which) {
        if (generation == which) {
            load.reset();
        }
    }
};

namespace {

QCoro::Task<> fillCameraList(CameraService* service,
                             std::shared_ptr<QPromise<CameraList>> promise) {
    CameraList list;
    try {
        QCoro::Task<QList<CameraDescription>> task = service->availableCameras();
        list.cameras = co_await std::move(task);
    } catch (const std::exception& error) {
        list.error = error.what();
    }
    promise->addResult(list);
    promise->finish();
}

}  // namespace

CameraService::CameraService() : shared_(std::make_shared<Shared>()) {}

CameraService::~CameraService() = default;

void CameraService::prewarm() {
    if (shared_->load) {
        return;
    }
    auto promise = std::make_shared<QPromise<CameraList>>();
    promise->start();
    shared_->load = promise->future();
    ++shared_->generation;
    fillCameraList(this, promise);
}

QCoro::Task<QList<CameraDescription>> CameraService::cameras() {
    const std::shared_ptr<Shared> shared = shared_;
    if (shared->load) {
        QFuture<CameraList> kept = *shared->load;
        const std::uint64_t keptGeneration = shared->generation;
        CameraList list = co_await kept;
        if (!list.error && !list.cameras.isEmpty()) {
            QList<CameraDescription> found = list.cameras;
            co_return found;
        }
        shared->drop(keptGeneration);
    }
    prewarm();
    QFuture<CameraList> fresh = *shared->load;
    const std::uint64_t generation = shared->generation;
    CameraList list = co_await fresh;
    if (list.error || list.cameras.isEmpty()) {
        shared->drop(generation);
    }
    if (list.error) {
        throw StateError(*list.error);
    }
    QList<CameraDescription> found = list.cameras;
    co_return found;
}

void CameraService::runSerial(std::function<QCoro::Task<>()> operation) {
    shared_->queued.push_back(std::move(operation));
    if (!shared_->draining) {
        drain(shared_);
    }
}

// Runs the queued operations one after the other until none is left.
QCoro::Task<> CameraService::drain(std::shared_ptr<Shared> shared) {
    shared->draining = true;
    while (!shared->queued.empty()) {
        std::function<QCoro::Task<>()> operation = std::move(shared->queued.front());
        shared->queued.pop_front();
        try {
            QCoro::Task<> task = operation();
            co_await std::move(task);
        } catch (...) {
            // Only this operation ends; the camera stays usable for the next.
        }
    }
    shared->draining = false;
}

}  // namespace corvane
