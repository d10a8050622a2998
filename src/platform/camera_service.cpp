#include "platform/camera_service.h"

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

}  // namespace corvane
