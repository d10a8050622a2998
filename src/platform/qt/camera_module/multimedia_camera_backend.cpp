// The camera module: cameras through QtMultimedia, loaded by the application on first use.
#include <QCamera>
#include <QCameraDevice>
#include <QImageCapture>
#include <QMediaCaptureSession>
#include <QMediaDevices>
#include <QObject>
#include <QPointer>
#include <QVideoWidget>

#include "platform/qt/camera_backend.h"

#ifdef _WIN32
#define CORVANE_CAMERA_EXPORT __declspec(dllexport)
#else
#define CORVANE_CAMERA_EXPORT __attribute__((visibility("default")))
#endif

namespace corvane {
namespace {

// The camera with `id`. The application may have listed the cameras without this module (on
// Linux, from the kernel, by device path); when no camera carries that identifier here, the
// system's default camera is used.
QCameraDevice findDevice(const QString& id) {
    // Compares each device's identifier as UTF-8 text; the first match is returned.
    for (const QCameraDevice& device : QMediaDevices::videoInputs()) {
        if (QString::fromUtf8(device.id()) == id) {
            return device;
        }
    }
    // Can be a null device when the system has no camera; start() checks for this and reports
    // failure.
    return QMediaDevices::defaultVideoInput();
}

// One capture session with a still-image capture and an optional preview.
class MultimediaCameraSession final : public CameraBackendSession {
  public:
    // The camera and capture members are declared before session_, so they already exist when the
    // session is pointed at them.
    explicit MultimediaCameraSession(const QString& id) : camera_(findDevice(id)) {
        session_.setCamera(&camera_);
        session_.setImageCapture(&capture_);
        capture_.setQuality(QImageCapture::HighQuality);
        capture_.setFileFormat(QImageCapture::JPEG);
    }
    // Stops the camera before any member is destroyed.
    ~MultimediaCameraSession() override { camera_.stop(); }

    // Returns false at once, without calling done, when there is no device. Otherwise it returns
    // true, and done is called at most once, with the first of "running" or "failed".
    bool start(std::function<void(bool)> done) override {
        if (camera_.cameraDevice().isNull()) {
            return false;
        }
        // The first of "running" and "failed" answers.
        auto answer = std::make_shared<std::function<void(bool)>>(std::move(done));
        auto reply = [answer](bool started) {
            if (*answer) {
                // The callback is moved out before the call, so any later signal, including one
                // raised from inside the callback, finds the slot empty.
                auto callback = std::move(*answer);
                *answer = nullptr;
                callback(started);
            }
        };
        // The guard_ context ties these connections to the session's lifetime, so they end when
        // the session is destroyed.
        QObject::connect(&camera_, &QCamera::activeChanged, &guard_, [reply](bool active) {
            if (active) {
                reply(true);
            }
        });
        QObject::connect(&camera_, &QCamera::errorOccurred, &guard_,
                         [reply](QCamera::Error error, const QString&) {
                             if (error != QCamera::NoError) {
                                 reply(false);
                             }
                         });
        camera_.start();
        // Covers a camera that is already active once start() returns. If activeChanged has
        // already answered, the slot is empty and this call does nothing.
        if (camera_.isActive()) {
            reply(true);
        }
        return true;
    }
    void setFlashOff() override {
        // An unsupported mode is ignored silently; the controller does not treat it as an error.
        if (camera_.isFlashModeSupported(QCamera::FlashOff)) {
            camera_.setFlashMode(QCamera::FlashOff);
        }
    }
    // Returning false lets the controller report that the mode is not supported.
    bool setAutoFocus() override {
        if (!camera_.isFocusModeSupported(QCamera::FocusModeAuto)) {
            return false;
        }
        camera_.setFocusMode(QCamera::FocusModeAuto);
        return true;
    }
    bool setAutoExposure() override {
        if (!camera_.isExposureModeSupported(QCamera::ExposureAuto)) {
            return false;
        }
        camera_.setExposureMode(QCamera::ExposureAuto);
        return true;
    }
    bool setFocusPoint(QPointF point) override {
        if (!(camera_.supportedFeatures() & QCamera::Feature::CustomFocusPoint)) {
            return false;
        }
        camera_.setCustomFocusPoint(point);
        return true;
    }
    // Returns false only when the capture object is not ready. In every other case it returns true
    // and done receives the saved path, or an empty string on failure.
    bool capture(const QString& path, std::function<void(QString)> done) override {
        if (!capture_.isReadyForCapture()) {
            return false;
        }
        const int request = capture_.captureToFile(path);
        // An immediate refusal answers synchronously with an empty path, so the caller already has
        // its result when this returns.
        if (request == -1) {
            done(QString());
            return true;
        }
        auto answer = std::make_shared<std::function<void(QString)>>(std::move(done));
        // Both connections are held in shared state, so the first reply can disconnect both of
        // them.
        auto connections =
            std::make_shared<std::pair<QMetaObject::Connection, QMetaObject::Connection>>();
        auto reply = [answer, connections](const QString& saved) {
            QObject::disconnect(connections->first);
            QObject::disconnect(connections->second);
            if (*answer) {
                auto callback = std::move(*answer);
                *answer = nullptr;
                callback(saved);
            }
        };
        connections->first = QObject::connect(&capture_, &QImageCapture::imageSaved, &guard_,
                                              [reply, request](int id, const QString& fileName) {
                                                  // Only the save for this request answers; saves
                                                  // belonging to other requests are ignored.
                                                  if (id == request) {
                                                      reply(fileName);
                                                  }
                                              });
        connections->second =
            QObject::connect(&capture_, &QImageCapture::errorOccurred, &guard_,
                             [reply, request](int id, QImageCapture::Error, const QString&) {
                                 // An error with id -1 is not tied to any request, so it also
                                 // fails this capture.
                                 if (id == request || id == -1) {
                                     reply(QString());
                                 }
                             });
        return true;
    }
    QWidget* createPreview(QWidget* parent) override {
        // The parent owns the widget. The session has a single video output, so a second preview
        // replaces the first.
        auto* widget = new QVideoWidget(parent);
        widget->setAspectRatioMode(Qt::KeepAspectRatioByExpanding);
        session_.setVideoOutput(widget);
        return widget;
    }
    void stop() override {
        camera_.stop();
        // Detaches the preview, so the session no longer draws into the widget.
        session_.setVideoOutput(nullptr);
    }

  private:
    QCamera camera_;
    QImageCapture capture_;
    QMediaCaptureSession session_;
    // Declared last, so it is destroyed first, and its connections end before the session, capture
    // and camera go.
    QObject guard_;  // ends the callbacks' connections with the session
};

class MultimediaCameraBackend final : public CameraBackend {
  public:
    QList<CameraBackendDevice> devices() override {
        QList<CameraBackendDevice> cameras;
        for (const QCameraDevice& device : QMediaDevices::videoInputs()) {
            // backFacing is true only for BackFace; front and unspecified positions count as
            // false.
            cameras.append({QString::fromUtf8(device.id()), device.description(),
                            device.position() == QCameraDevice::BackFace});
        }
        return cameras;
    }
    std::unique_ptr<CameraBackendSession> open(const QString& id) override {
        // The result is never null; an unknown id falls back to the default camera.
        return std::make_unique<MultimediaCameraSession>(id);
    }
};

}  // namespace
}  // namespace corvane

// extern "C" keeps the symbol name unmangled so it can be looked up by name. The static backend
// means every call returns the same instance.
extern "C" CORVANE_CAMERA_EXPORT corvane::CameraBackend* corvane_camera_backend() {
    static corvane::MultimediaCameraBackend backend;
    return &backend;
}
