/*
 * Adapts a loaded camera module to the application's camera interfaces. QtCameraService loads the
 * module at most once, through its loader, and keeps the resulting backend pointer even when it is
 * null. It lists cameras through its lister when one is set, so listing does not force the module
 * to load. QtCameraController wraps one backend session and turns the session's callback answers
 * into coroutine results. Each callback stores its answer in shared state and emits
 * moduleAnswered, and the waiting coroutine resumes and checks that state.
 */
#include "platform/qt/qt_camera_service.h"

#include <optional>

#include "core/error.h"
#include "core/module_loader.h"
#include "platform/linux/video_capture_devices.h"

namespace corvane {

QtCameraController::QtCameraController(std::unique_ptr<CameraBackendSession> session)
    : session_(std::move(session)) {}

QtCameraController::~QtCameraController() {
    // A controller built without a backend has no session, so there is nothing to stop.
    if (session_) {
        session_->stop();
    }
}

QCoro::Task<> QtCameraController::start() {
    // The coroutine can be suspended while the controller is destroyed; the QPointer turns null in
    // that case, and the loop and the check below rely on it.
    QPointer<QtCameraController> self(this);
    // The result is shared because the session's callback can run after this frame is gone; an
    // empty optional means no answer has arrived yet.
    auto answer = std::make_shared<std::optional<bool>>();
    // The conditions short-circuit, so the session is not asked to start when the temporary folder
    // could not be created or there is no session.
    const bool starting =
        folder_.isValid() && session_ && session_->start([self, answer](bool started) {
            *answer = started;
            if (self) {
                emit self->moduleAnswered();
            }
        });
    if (!starting) {
        throw StateError("Camera failed to start");
    }
    // The answer can already be set before the first wait, when the camera becomes active inside
    // start(). The loop checks the result again after each emission of moduleAnswered.
    while (self && !answer->has_value()) {
        auto answered = qCoro(this, &QtCameraController::moduleAnswered);
        co_await std::move(answered);
    }
    // A destroyed controller and a "failed" answer both end in the same error.
    if (!self || !answer->value_or(false)) {
        throw StateError("Camera failed to start");
    }
}

QCoro::Task<> QtCameraController::lockPortraitOrientation() {
    // Desktop cameras have no orientation lock; the picture is taken as the sensor delivers it.
    co_return;
}

QCoro::Task<> QtCameraController::setFlashOff() {
    // Missing flash support is not an error here; without a session the call does nothing.
    if (session_) {
        session_->setFlashOff();
    }
    co_return;
}

QCoro::Task<> QtCameraController::setAutoFocus() {
    // Both a missing session and a mode the camera does not support throw.
    if (!session_ || !session_->setAutoFocus()) {
        throw StateError("Auto focus is not supported");
    }
    co_return;
}

QCoro::Task<> QtCameraController::setAutoExposure() {
    if (!session_ || !session_->setAutoExposure()) {
        throw StateError("Auto exposure is not supported");
    }
    co_return;
}

QCoro::Task<> QtCameraController::setFocusPoint(QPointF point) {
    if (!session_ || !session_->setFocusPoint(point)) {
        throw StateError("Focus point is not supported");
    }
    co_return;
}

QCoro::Task<> QtCameraController::setExposurePoint(QPointF /*point*/) {
    // QtMultimedia meters the whole frame; there is no exposure point to set.
    throw StateError("Exposure point is not supported");
    co_return;
}

QCoro::Task<QString> QtCameraController::takePicture() {
    // The counter is incremented before use, so the first picture is capture-1.jpg and the next is
    // capture-2.jpg, even when a capture fails.
    const QString path = folder_.filePath(QStringLiteral("capture-%1.jpg").arg(++pictureCount_));
    QPointer<QtCameraController> self(this);
    auto saved = std::make_shared<std::optional<QString>>();
    // The session refuses when it is not ready. A failed captureToFile answers synchronously with
    // an empty path, so saved is already set and the loop below is skipped.
    const bool capturing = session_ && session_->capture(path, [self, saved](QString file) {
        *saved = std::move(file);
        if (self) {
            emit self->moduleAnswered();
        }
    });
    if (!capturing) {
        throw StateError("Camera is not ready");
    }
    while (self && !saved->has_value()) {
        auto answered = qCoro(this, &QtCameraController::moduleAnswered);
        co_await std::move(answered);
    }
    // An empty path is how the session reports a failed capture. An unset value means the
    // controller went away while waiting.
    if (!saved->has_value() || (*saved)->isEmpty()) {
        throw StateError("Camera capture failed");
    }
    QString savedPath = **saved;
    co_return savedPath;
}

QWidget* QtCameraController::createPreview(QWidget* parent) {
    // Returns null when there is no session, so the caller must handle a missing preview.
    return session_ ? session_->createPreview(parent) : nullptr;
}

QCoro::Task<> QtCameraController::release() {
    // The session is kept after release; the destructor stops it again.
    if (session_) {
        session_->stop();
    }
    co_return;
}

// On Linux the cameras are listed from the kernel, so only opening a camera loads the module. On
// other platforms listing goes through the backend and loads it.
QtCameraService::QtCameraService()
#ifdef __linux__
    : QtCameraService(&QtCameraService::loadModule, [] { return listVideoCaptureDevices(); }){}
#else
    : QtCameraService(&QtCameraService::loadModule) {
}
#endif

      // An empty lister makes availableCameras fall back to the backend's own list.
      QtCameraService::QtCameraService(ModuleLoader loader, CameraLister lister)
    : loader_(std::move(loader)), lister_(std::move(lister)) {
}

CameraBackend* QtCameraService::loadModule() {
    const auto entry = reinterpret_cast<CameraBackendEntry>(
        loadModuleEntry(QStringLiteral("camera"), kCameraBackendEntry));
    // A module that cannot be found yields a null entry, which gives no backend.
    return entry != nullptr ? entry() : nullptr;
}

CameraBackend* QtCameraService::backend() {
    if (!loaded_) {
        // The flag is set before the load, so a failed load is not retried and the null backend
        // stays cached.
        loaded_ = true;
        backend_ = loader_ ? loader_() : nullptr;
    }
    return backend_;
}

QCoro::Task<QList<CameraDescription>> QtCameraService::availableCameras() {
    QList<CameraBackendDevice> devices;
    // A listed identifier may not match any device in the module. In that case the session opens
    // the system's default camera instead.
    if (lister_) {
        devices = lister_();
    } else if (CameraBackend* cameraBackend = backend()) {
        devices = cameraBackend->devices();
    }
    QList<CameraDescription> cameras;
    for (const CameraBackendDevice& device : devices) {
        cameras.append({device.id, device.name, device.backFacing});
    }
    co_return cameras;
}

std::shared_ptr<CameraController> QtCameraService::createController(CameraDescription camera) {
    CameraBackend* cameraBackend = backend();
    // Without a backend the controller gets a null session, and its start() throws.
    return std::make_shared<QtCameraController>(
        cameraBackend != nullptr ? cameraBackend->open(camera.id) : nullptr);
}

}  // namespace corvane
