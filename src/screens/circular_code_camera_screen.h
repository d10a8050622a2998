#pragma once

#include <QCoroTask>
#include <QGraphicsOpacityEffect>
#include <QLabel>
#include <QPointer>
#include <QVariantAnimation>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>

#include "core/clock.h"
#include "enrollment/visual_enroll_result.h"
#include "platform/app_lifecycle_source.h"
#include "state/scheduler.h"

class QToolButton;

namespace corvane {

class CameraController;
class CameraService;
class ProviderContainer;
class ScreenHost;

// The full-page camera view that takes a still picture every second, decodes it in a worker,
// shows paced hints and closes with the first payload of the kind its mode expects. Camera starts
// and releases of every camera screen run one at a time through one program-wide queue.
class CircularCodeCameraScreen : public QWidget {
    Q_OBJECT
  public:
    // What the screen closes with: the result, or nothing when the user went back.
    using Outcome = std::optional<VisualEnrollResult>;

    // A screen in `mode` reading the container's cameras, closed through `host` and following
    // its lifecycle notices; it starts the camera when built.
    CircularCodeCameraScreen(ProviderContainer& container, ScreenHost& host,
                             CircularCodeScanMode mode, QWidget* parent = nullptr);
    ~CircularCodeCameraScreen() override;

    // Pushes a camera screen on `host` and completes with what it closed with.
    static QCoro::Task<Outcome> open(ProviderContainer& container, ScreenHost& host,
                                     CircularCodeScanMode mode);
    // Starts loading the camera list into the shared cache.
    static void prewarm(ProviderContainer& container);

    CircularCodeScanMode mode() const { return mode_; }
    // The hint shown now (empty before the first hint).
    QString hintText() const;
    // The error shown in the camera square (empty when none).
    QString errorText() const;
    // True while "Scanning…" is shown.
    bool scanningIndicator() const { return scanning_; }
    // Captures in a row that found no code at all; that failure's hint waits for six.
    int noCodeStreak() const { return noCodeStreak_; }
    // True while a capture-and-decode cycle runs (a scan tick meanwhile is skipped).
    bool scanCycleRunning() const { return busy_; }
    // A lifecycle notice: inactive or paused release the camera, resumed starts it again.
    void handleLifecycle(AppLifecycleState state);
    // Closes the screen with `outcome` (pops it from its host).
    void closeWith(Outcome outcome);

  signals:
    // The screen closed, with `outcome()` set.
    void closed();

  public:
    // What the screen closed with (valid after `closed`).
    const Outcome& outcome() const { return outcome_; }

  protected:
    void resizeEvent(QResizeEvent* event) override;

  private:
    static QCoro::Task<> initCameraUnlocked(QPointer<CircularCodeCameraScreen> self);
    // Picks a camera, starts it and begins scanning; a failure that escapes it becomes the
    // page's error line.
    static QCoro::Task<> startCamera(QPointer<CircularCodeCameraScreen> self);
    static QCoro::Task<> configureCapture(QPointer<CircularCodeCameraScreen> self,
                                          std::shared_ptr<CameraController> controller);
    static QCoro::Task<> scanOnce(QPointer<CircularCodeCameraScreen> self);
    void initCamera();
    void disposeController();
    void startScanLoop();
    void scheduleTick();
    void maybeShowHint(const VisualEnrollResult& result);
    void accept(const VisualEnrollResult& result);
    void dispose();
    void setScanning(bool on);
    // Fades the scanning row in or out (at once under reduced motion).
    void fadeScanningRow(bool shown);
    void setError(const QString& text);
    void showSquareContent();
    void layoutSquare();

    ProviderContainer& container_;
    ScreenHost& host_;  // pops the screen
    CircularCodeScanMode mode_;
    std::shared_ptr<CameraController> controller_;    // the open camera, none while closed
    std::unique_ptr<ScheduledCall> timer_;            // the next scan tick
    std::optional<Instant> lastHintAt_;               // when the last hint was shown
    int noCodeStreak_ = 0;                            // consecutive reads without a code
    bool busy_ = false;                               // a capture-and-decode cycle runs
    bool accepted_ = false;                           // a matching payload was accepted
    bool disposed_ = false;                           // the screen is gone
    bool scanning_ = false;                           // "Scanning…" is shown
    bool closedSent_ = false;                         // `closed` was emitted
    Outcome outcome_;                                 // what the screen closed with
    QLabel* hint_ = nullptr;                          // the amber hint
    QWidget* scanningRow_ = nullptr;                  // the teal dot and "Scanning…"
    QGraphicsOpacityEffect* scanningFade_ = nullptr;  // fades the scanning row in and out
    QVariantAnimation scanningFadeClock_;             // 200 ms towards the wanted opacity
    QWidget* square_ = nullptr;                       // the camera square
    QLabel* error_ = nullptr;                         // the error in the square
    QWidget* loader_ = nullptr;                       // the loader in the square
    QPointer<QWidget> preview_;                       // the live preview in the square
    QWidget* ring_ = nullptr;                         // the aiming ring over the preview
    QWidget* background_ = nullptr;                   // the kit's ambient light
    QWidget* header_ = nullptr;                       // the header band
    QMetaObject::Connection lifecycleConnection_;     // lifecycle notices
};

}  // namespace corvane
