#pragma once

#include <QByteArray>
#include <QCoroSignal>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QStringList>
#include <QTemporaryDir>
#include <deque>
#include <memory>

#include "core/error.h"
#include "platform/camera_service.h"

namespace corvane {

// Shared script and record of a fake camera service and its controllers. Pictures are the
// queued image-file bytes, one per capture (an empty frame when the queue is empty); steps can be
// held to show ordering, and every call is written to `calls` as "<operation> #<controller>".
class FakeCameraRig : public QObject {
    Q_OBJECT
  public:
    QList<CameraDescription> cameras;  // what availableCameras answers
    bool listFails = false;            // availableCameras throws a state error
    bool startFails = false;           // initialize throws
    bool holdReleases = false;         // release waits for `resume()`
    bool holdCaptures = false;         // takePicture waits for `resume()`
    QStringList calls;                 // every call, in order
    int listCalls = 0;                 // number of availableCameras calls
    int controllersMade = 0;           // numbers the controllers
    std::deque<QByteArray> pictures;   // image files of the next captures
    QByteArray blankPicture;           // the picture when nothing is queued
    QTemporaryDir folder;              // where capture files are written

    // Lets every held step go on.
    void resume() { emit resumed(); }

  signals:
    // Held steps continue.
    void resumed();
};

class FakeCameraController final : public CameraController {
    Q_OBJECT
  public:
    FakeCameraController(std::shared_ptr<FakeCameraRig> rig, int number)
        : rig_(std::move(rig)), number_(number) {}
    QCoro::Task<> lockPortraitOrientation() override {
        record("orientation");
        co_return;
    }
    QCoro::Task<> setFlashOff() override {
        record("flash");
        co_return;
    }
    QCoro::Task<> setAutoFocus() override {
        record("focus");
        co_return;
    }
    QCoro::Task<> setAutoExposure() override {
        record("exposure");
        co_return;
    }
    QCoro::Task<> setFocusPoint(QPointF) override {
        record("focusPoint");
        co_return;
    }
    QCoro::Task<> setExposurePoint(QPointF) override {
        record("exposurePoint");
        co_return;
    }
    QCoro::Task<QString> takePicture() override {
        std::shared_ptr<FakeCameraRig> rig = rig_;
        record("capture");
        if (rig->holdCaptures) {
            auto resumed = qCoro(rig.get(), &FakeCameraRig::resumed);
            co_await std::move(resumed);
        }
        QByteArray bytes = rig->blankPicture;
        if (!rig->pictures.empty()) {
            bytes = rig->pictures.front();
            rig->pictures.pop_front();
        }
        const QString path =
            rig->folder.filePath(QStringLiteral("capture-%1.img").arg(rig->calls.size()));
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size()) {
            throw StateError("Cannot write capture file");
        }
        co_return path;
    }
    QWidget* createPreview(QWidget* parent) override {
        auto* preview = new QLabel(parent);
        preview->setObjectName("fakeCameraPreview");
        preview->setStyleSheet("background: #2b3a3a;");
        return preview;
    }
    QCoro::Task<> release() override {
        std::shared_ptr<FakeCameraRig> rig = rig_;
        const QString name = QStringLiteral("release #%1").arg(number_);
        rig->calls.append(name);
        if (rig->holdReleases) {
            auto resumed = qCoro(rig.get(), &FakeCameraRig::resumed);
            co_await std::move(resumed);
        }
        rig->calls.append(name + " done");
    }

  protected:
    QCoro::Task<> start() override {
        record("initialize");
        if (rig_->startFails) {
            throw StateError("Fake camera refused to start");
        }
        co_return;
    }

  private:
    void record(const char* operation) {
        rig_->calls.append(QStringLiteral("%1 #%2").arg(operation).arg(number_));
    }

    std::shared_ptr<FakeCameraRig> rig_;
    int number_;
};

// A camera service for tests, driven by a `FakeCameraRig`.
class FakeCameraService final : public CameraService {
  public:
    // A service over `rig` (one back-facing camera unless the rig says otherwise).
    explicit FakeCameraService(
        std::shared_ptr<FakeCameraRig> rig = std::make_shared<FakeCameraRig>())
        : rig_(std::move(rig)) {}
    // The script and record.
    FakeCameraRig& rig() { return *rig_; }
    QCoro::Task<QList<CameraDescription>> availableCameras() override {
        ++rig_->listCalls;
        rig_->calls.append("list");
        if (rig_->listFails) {
            throw StateError("Camera list failed");
        }
        QList<CameraDescription> cameras = rig_->cameras;
        co_return cameras;
    }
    std::shared_ptr<CameraController> createController(CameraDescription camera) override {
        const int number = ++rig_->controllersMade;
        rig_->calls.append(QStringLiteral("open %1 #%2").arg(camera.id).arg(number));
        return std::make_shared<FakeCameraController>(rig_, number);
    }

  private:
    std::shared_ptr<FakeCameraRig> rig_;
};

}  // namespace corvane
