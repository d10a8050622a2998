#include "platform/qt/qt_camera_service.h"

#include <QCameraDevice>
#include <QMediaDevices>
#include <QVideoWidget>

#include "core/error.h"

namespace corvane {
namespace {

QCameraDevice findDevice(const QString& id) {
    for (const QCameraDevice& device : QMediaDevices::videoInputs()) {
        if (QString::fromUtf8(device.id()) == id) {
            return device;
        }
    }
    return {};
}

}  // namespace

QtCameraController::QtCameraController(const CameraDescription& camera)
    : camera_(std::make_unique<QCamera>(findDevice(camera.id))),
      capture_(std::make_unique<QImageCapture>()) {
    session_.setCamera(camera_.get());
    session_.setImageCapture(capture_.get());
    capture_->setQuality(QImageCapture::HighQuality);
    capture_->setFileFormat(QImageCapture::JPEG);
}

QtCameraController::~QtCameraController() {
    if (camera_) {
        camera_->stop();
    }
}

QCoro::Task<> QtCameraController::start() {
    if (!folder_.isValid() || camera_->cameraDevice().isNull()) {
        throw StateError("Camera failed to start");
    }
    QPointer<QtCameraController> self(this);
    camera_->start();
    while (self && !camera_->isActive() && camera_->error() == QCamera::NoError) {
        auto changed = qCoro(camera_.get(), &QCamera::activeChanged);
        co_await std::move(changed);
    }
    if (!self || !camera_->isActive()) {
        throw StateError("Camera failed to start");
    }
}

QCoro::Task<> QtCameraController::lockPortraitOrientation() {
    // Desktop cameras have no orientation lock; the picture is taken as the sensor delivers it.
    co_return;
}

QCoro::Task<> QtCameraController::setFlashOff() {
    if (camera_->isFlashModeSupported(QCamera::FlashOff)) {
        camera_->setFlashMode(QCamera::FlashOff);
    }
    co_return;
}

QCoro::Task<> QtCameraController::setAutoFocus() {
    if (!camera_->isFocusModeSupported(QCamera::FocusModeAuto)) {
        throw StateError("Auto focus is not supported");
    }
    camera_->setFocusMode(QCamera::FocusModeAuto);
    co_return;
}

QCoro::Task<> QtCameraController::setAutoExposure() {
    if (!camera_->isExposureModeSupported(QCamera::ExposureAuto)) {
        throw StateError("Auto exposure is not supported");
    }
    camera_->setExposureMode(QCamera::ExposureAuto);
    co_return;
}

QCoro::Task<> QtCameraController::setFocusPoint(QPointF point) {
    if (!(camera_->supportedFeatures() & QCamera::Feature::CustomFocusPoint)) {
        throw StateError("Focus point is not supported");
    }
    camera_->setCustomFocusPoint(point);
    co_return;
}

QCoro::Task<> QtCameraController::setExposurePoint(QPointF /*point*/) {
    // QtMultimedia meters the whole frame; there is no exposure point to set.
    throw StateError("Exposure point is not supported");
    co_return;
}

QCoro::Task<QString> QtCameraController::takePicture() {
    if (!capture_->isReadyForCapture()) {
        throw StateError("Camera is not ready");
    }
    const QString path = folder_.filePath(QStringLiteral("capture-%1.jpg").arg(++pictureCount_));
    const int request = capture_->captureToFile(path);
    auto outcome = std::make_shared<std::pair<bool, QString>>(false, QString());
    QImageCapture* capture = capture_.get();
    auto saved = connect(capture, &QImageCapture::imageSaved, this,
                         [this, outcome, request](int id, const QString& fileName) {
                             if (id == request) {
                                 *outcome = {true, fileName};
                                 emit pictureFinished();
                             }
                         });
    auto failed = connect(capture, &QImageCapture::errorOccurred, this,
                          [this, outcome, request](int id, QImageCapture::Error, const QString&) {
                              if (id == request || id == -1) {
                                  *outcome = {true, QString()};
                                  emit pictureFinished();
                              }
                          });
    QPointer<QtCameraController> self(this);
    if (request == -1) {
        outcome->first = true;
    }
    while (!outcome->first) {
        auto finished = qCoro(this, &QtCameraController::pictureFinished);
        co_await std::move(finished);
    }
    if (self) {
        disconnect(saved);
        disconnect(failed);
    }
    if (outcome->second.isEmpty()) {
        throw StateError("Camera capture failed");
    }
    QString savedPath = outcome->second;
    co_return savedPath;
}

QWidget* QtCameraController::createPreview(QWidget* parent) {
    auto* widget = new QVideoWidget(parent);
    widget->setAspectRatioMode(Qt::KeepAspectRatioByExpanding);
    session_.setVideoOutput(widget);
    preview_ = widget;
    return widget;
}

QCoro::Task<> QtCameraController::release() {
    camera_->stop();
    session_.setVideoOutput(nullptr);
    co_return;
}

QCoro::Task<QList<CameraDescription>> QtCameraService::availableCameras() {
    QList<CameraDescription> cameras;
    for (const QCameraDevice& device : QMediaDevices::videoInputs()) {
        cameras.append({QString::fromUtf8(device.id()), device.description(),
                        device.position() == QCameraDevice::BackFace});
    }
    co_return cameras;
}

std::shared_ptr<CameraController> QtCameraService::createController(CameraDescription camera) {
    return std::make_shared<QtCameraController>(camera);
}

}  // namespace corvane
