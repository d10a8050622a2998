#pragma once

#include <QCamera>
#include <QImageCapture>
#include <QMediaCaptureSession>
#include <QPointer>
#include <QTemporaryDir>
#include <memory>

#include "platform/camera_service.h"

class QVideoWidget;

namespace corvane {

// A camera opened through QtMultimedia: one capture session with a still-image capture and an
// optional preview widget; pictures are saved as JPEG files in a private temporary folder.
class QtCameraController final : public CameraController {
    Q_OBJECT
  public:
    // A controller for the camera with this id (not started).
    explicit QtCameraController(const CameraDescription& camera);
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
    // The picture asked for last was saved or failed.
    void pictureFinished();

  protected:
    QCoro::Task<> start() override;

  private:
    std::unique_ptr<QCamera> camera_;         // the device
    std::unique_ptr<QImageCapture> capture_;  // still pictures
    QMediaCaptureSession session_;            // joins camera, capture and preview
    QPointer<QVideoWidget> preview_;          // the live preview, when one was made
    QTemporaryDir folder_;                    // where pictures are written
    int pictureCount_ = 0;                    // numbers the picture files
};

// The cameras QtMultimedia finds.
class QtCameraService final : public CameraService {
  public:
    QCoro::Task<QList<CameraDescription>> availableCameras() override;
    std::shared_ptr<CameraController> createController(CameraDescription camera) override;
};

}  // namespace corvane
