#pragma once

#include <QPointer>
#include <QTemporaryDir>
#include <functional>
#include <memory>

#include "platform/camera_service.h"
#include "platform/qt/camera_backend.h"

namespace corvane {

// A camera opened through the camera module: pictures are saved as JPEG files in a private
// temporary folder.
class QtCameraController final : public CameraController {
    Q_OBJECT
  public:
    // A controller over `session` (not started); a null session never starts.
    explicit QtCameraController(std::unique_ptr<CameraBackendSession> session);
    ~QtCameraController() override;
    QCoro::Task<> lockPortraitOrientation() override;
    QCoro::Task<> setFlashOff() override;
    QCoro::Task<> setAutoFocus() override;
    QCoro::Task<> setAutoExposure() override;
    QCoro::Task<> setFocusPoint(QPointF point) override;
    QCoro::Task<> setExposurePoint(QPointF point) override;
    QCoro::Task<QString> takePicture() override;
    QWidget* createPreview(QWidget* parent) override;
    QCoro::Task<> release() override;

  signals:
    // The module answered a start or a capture.
    void moduleAnswered();

  protected:
    QCoro::Task<> start() override;

  private:
    std::unique_ptr<CameraBackendSession> session_;  // the opened camera
    QTemporaryDir folder_;                           // where pictures are written
    int pictureCount_ = 0;                           // numbers the picture files
};

// The cameras of the camera module, which is loaded when a camera is opened; without the module
// there is no camera. On Linux the list of cameras comes from the kernel, so listing them (which
// the home screen does at start) loads nothing.
class QtCameraService final : public CameraService {
  public:
    // Finds the module (or says there is none); called once, on first use.
    using ModuleLoader = std::function<CameraBackend*()>;

    // Lists the cameras; empty when there is none.
    using CameraLister = std::function<QList<CameraBackendDevice>()>;

    // A service over the module beside the application library.
    QtCameraService();
    // A service over the backend `loader` finds, listing cameras with `lister` or, without one,
    // through the backend.
    explicit QtCameraService(ModuleLoader loader, CameraLister lister = {});

    QCoro::Task<QList<CameraDescription>> availableCameras() override;
    std::shared_ptr<CameraController> createController(CameraDescription camera) override;

    // Loads data/camera (the platform's library suffix) from the folder of the library or
    // program that holds this code, or the folder itself; nullptr when there is none.
    static CameraBackend* loadModule();

  private:
    CameraBackend* backend();

    ModuleLoader loader_;
    CameraLister lister_;
    bool loaded_ = false;
    CameraBackend* backend_ = nullptr;
};

}  // namespace corvane
