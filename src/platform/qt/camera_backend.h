#pragma once

#include <QList>
#include <QPointF>
#include <QString>
#include <functional>
#include <memory>

class QWidget;

namespace corvane {

// The cameras as the separately loaded camera module offers them (data/camera.so beside the
// application library; see qt/camera_module/). The module holds everything that needs
// QtMultimedia and its audio and video stack, so none of it loads before the camera is wanted.
// Only Qt and standard types cross the boundary: no exceptions, no classes of ours with meta
// objects. Answers that take time come through callbacks on the UI thread, once each.

// One camera the module found.
struct CameraBackendDevice {
    QString id;               // the platform's identifier
    QString name;             // a readable name
    bool backFacing = false;  // the lens faces away from the user
};

// One opened camera.
class CameraBackendSession {
  public:
    virtual ~CameraBackendSession() = default;
    // Starts the camera; false when it cannot start at all, else `done(started)` follows.
    virtual bool start(std::function<void(bool started)> done) = 0;
    // Turns the flash off where there is one.
    virtual void setFlashOff() = 0;
    // Automatic focus; false when the camera has none.
    virtual bool setAutoFocus() = 0;
    // Automatic exposure; false when the camera has none.
    virtual bool setAutoExposure() = 0;
    // Focus on a point of the frame; false when the camera cannot.
    virtual bool setFocusPoint(QPointF point) = 0;
    // Saves one still picture as JPEG at `path`; false when the camera is not ready, else
    // `done(savedPath)` follows, with an empty path when the capture failed.
    virtual bool capture(const QString& path, std::function<void(QString savedPath)> done) = 0;
    // A live preview scaled to cover its area (the caller owns it).
    virtual QWidget* createPreview(QWidget* parent) = 0;
    // Stops the camera and detaches the preview.
    virtual void stop() = 0;
};

// The module's entry: the cameras and a way to open one.
class CameraBackend {
  public:
    virtual ~CameraBackend() = default;
    // The cameras available now.
    virtual QList<CameraBackendDevice> devices() = 0;
    // The camera with `id`, not started; a session that fails to start when there is none.
    virtual std::unique_ptr<CameraBackendSession> open(const QString& id) = 0;
};

// Name of the function the module exports: `CameraBackend* corvane_camera_backend()`, which
// hands out the module's one backend (owned by the module).
inline constexpr const char* kCameraBackendEntry = "corvane_camera_backend";
using CameraBackendEntry = CameraBackend* (*)();

}  // namespace corvane
