#pragma once

#include <QCoroSignal>
#include <QCoroTask>
#include <QList>
#include <QObject>
#include <QPointF>
#include <QString>
#include <functional>
#include <memory>

class QWidget;

namespace corvane {

// One camera the platform offers.
struct CameraDescription {
    QString id;               // the platform's identifier
    QString name;             // a readable name
    bool backFacing = false;  // the lens faces away from the user
};

// One opened camera. Operations run on the UI thread; each may fail with an error.
class CameraController : public QObject {
    Q_OBJECT
  public:
    ~CameraController() override = default;
    // Starts the camera (high resolution, no audio). Completes once it runs.
    QCoro::Task<> initialize();
    // Completes once `initialize` has finished, successfully or not (at once if it has).
    QCoro::Task<> waitInitializationSettled();
    // Locks the capture orientation to portrait-up.
    virtual QCoro::Task<> lockPortraitOrientation() = 0;
    virtual QCoro::Task<> setFlashOff() = 0;
    virtual QCoro::Task<> setAutoFocus() = 0;
    virtual QCoro::Task<> setAutoExposure() = 0;
    // Focuses on a point of the frame ((0, 0) top left, (1, 1) bottom right).
    virtual QCoro::Task<> setFocusPoint(QPointF point) = 0;
    // Meters exposure on a point of the frame.
    virtual QCoro::Task<> setExposurePoint(QPointF point) = 0;
    // Takes one still picture into a new temporary file and completes with its path.
    virtual QCoro::Task<QString> takePicture() = 0;
    // A live preview of the camera, scaled to cover its area (the caller owns it).
    virtual QWidget* createPreview(QWidget* parent) = 0;
    // Stops the camera and frees it.
    virtual QCoro::Task<> release() = 0;
    // True once `initialize` has completed successfully.
    bool isInitialized() const { return initialized_; }

  signals:
    // `initialize` finished, successfully or not.
    void initializationSettled();

  protected:
    // The platform's start of the camera.
    virtual QCoro::Task<> start() = 0;

  private:
    bool initialized_ = false;
    bool settled_ = false;
};

// The platform's cameras. Beside the platform's two operations it keeps what every camera screen
// of the program shares: the camera list, loaded once, and the serial queue of camera starts and
// releases (a camera released by one screen is free before the next screen opens it).
class CameraService {
  public:
    CameraService();
    CameraService(const CameraService&) = delete;
    CameraService& operator=(const CameraService&) = delete;
    virtual ~CameraService();

    // The cameras available now (empty when there is none).
    virtual QCoro::Task<QList<CameraDescription>> availableCameras() = 0;
    // A controller for `camera`, not yet started.
    virtual std::shared_ptr<CameraController> createController(CameraDescription camera) = 0;

    // The camera list, from the kept load when it found cameras, else from a fresh one, which is
    // kept unless it fails or finds none. Fails with a StateError of the load's error text.
    QCoro::Task<QList<CameraDescription>> cameras();
    // Starts loading the camera list for a later `cameras` unless a load is kept already.
    void prewarm();
    // Runs `operation` once every operation queued before it has finished. An operation's error
    // ends only that operation; the queue goes on.
    void runSerial(std::function<QCoro::Task<>()> operation);

  private:
    struct Shared;
    static QCoro::Task<> drain(std::shared_ptr<Shared> shared);

    std::shared_ptr<Shared> shared_;  // shared with the steps under way
};

}  // namespace corvane
