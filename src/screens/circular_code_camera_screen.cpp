/*
 * Runs a full-page camera scanner that reads a circular code for enrollment, sign-in or device
 * linking, then closes with the decoded result or with none. The constructor builds the header,
 * the status row and the camera square, then starts the camera through the camera service's
 * runSerial. Once the controller has initialized and capture is configured, a one-second tick
 * takes a picture and decodes it, and a tick is skipped while an earlier scan is still busy. A
 * payload for the page's mode closes it through closeWith; other results may show a rate-limited
 * hint. Lifecycle pauses drop the controller and resumes start a new one; dispose only acts the
 * first time.
 */
#include "screens/circular_code_camera_screen.h"

#include <QCoroFuture>
#include <QFile>
#include <QFuture>
#include <QHBoxLayout>
#include <QPainter>
#include <QPromise>
#include <QResizeEvent>
#include <QToolButton>
#include <QVBoxLayout>
#include <algorithm>

#include "core/error.h"
#include "enrollment/visual_code_enrollment.h"
#include "norrin_ui/bird_loader.h"
#include "norrin_ui/material_icons.h"
#include "norrin_ui/motion_preference.h"
#include "norrin_ui/settings_ambient_background.h"
#include "norrin_ui/theme.h"
#include "platform/camera_service.h"
#include "screens/guarded_step.h"
#include "screens/screen_host.h"
#include "state/provider_container.h"

namespace corvane {
namespace {

constexpr QRgb kTeal = 0xFF14B8A6;
constexpr QRgb kAmberText = 0xFFB45309;
// "Scanning…" fades in and out over this long.
constexpr int kScanningFadeMs = 200;

// These are the three texts that differ by scan mode: the title, the instructions under the status
// row, and the hint used when a code of another kind is decoded.
struct ModeTexts {
    const char* title;
    const char* instructions;
    const char* wrongKind;
};

// deviceLink breaks out of the switch and shares the final return with any value outside the three
// cases.
ModeTexts textsFor(CircularCodeScanMode mode) {
    switch (mode) {
        case CircularCodeScanMode::enrollment:
            return {"Scan circular code",
                    "Hold a Postwick or Chirply MFA circular code in the ring.\nFill the ring.",
                    "This is not an account enrollment code."};
        case CircularCodeScanMode::signIn:
            return {"Scan to sign-in",
                    "Hold the sign-in circle in the ring.\nConfirm the match code next.",
                    "This is not a sign-in request."};
        case CircularCodeScanMode::deviceLink:
            break;
    }
    return {"Scan to link Corvane", "Hold the other phone\u2019s Link a device circle in the ring.",
            "This is not a Link a device code."};
}

QLabel* makeLabel(const QString& text, double size, int weight, QColor color, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setFont(norrin::NorrinTheme::font(size, weight));
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, color);
    label->setPalette(palette);
    label->setWordWrap(true);
    label->setAlignment(Qt::AlignCenter);
    return label;
}

// The near-black rounded square behind the preview.
class CameraSquare final : public QWidget {
  public:
    using QWidget::QWidget;

  protected:
    // The half-pixel inset keeps the 1-pixel border stroke inside the widget's rectangle.
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(QColor(255, 255, 255, 60), 1));
        painter.setBrush(QColor(0x0B, 0x0B, 0x10));
        painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 24, 24);
    }
};

// The teal aiming ring: stroke 3, diameter 0.72 × the side.
class AimingRing final : public QWidget {
  public:
    // The ring passes clicks through and paints no background, so the preview beneath it stays
    // visible.
    explicit AimingRing(QWidget* parent) : QWidget(parent) {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_NoSystemBackground);
    }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(QColor::fromRgba(kTeal), 3));
        const double side = std::min(width(), height());
        // For example, a 300×400 widget gives side 300 and diameter 216, drawn at (42, 92).
        const double d = 0.72 * side;
        painter.drawEllipse(QRectF((width() - d) / 2, (height() - d) / 2, d, d));
    }
};

// The small teal dot before "Scanning…".
class TealDot final : public QWidget {
  public:
    explicit TealDot(QWidget* parent) : QWidget(parent) { setFixedSize(10, 10); }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor::fromRgba(kTeal));
        // A one-pixel inset on every side leaves an 8-pixel dot inside the fixed 10×10 widget.
        painter.drawEllipse(rect().adjusted(1, 1, -1, -1));
    }
};

}  // namespace

// The child widgets are all created before the last two calls, because showSquareContent and
// layoutSquare read error_, loader_, ring_, header_ and background_.
CircularCodeCameraScreen::CircularCodeCameraScreen(ProviderContainer& container, ScreenHost& host,
                                                   CircularCodeScanMode mode, QWidget* parent)
    : QWidget(parent), container_(container), host_(host), mode_(mode) {
    setObjectName("circularCodeCameraScreen");
    setAutoFillBackground(true);
    QPalette page = palette();
    page.setColor(QPalette::Window, Qt::white);
    setPalette(page);
    const ModeTexts texts = textsFor(mode);
    background_ = new norrin::SettingsAmbientBackground(this);

    header_ = new QWidget(this);
    header_->setAutoFillBackground(true);
    QPalette band = header_->palette();
    band.setColor(QPalette::Window, QColor(255, 255, 255, 235));
    header_->setPalette(band);
    auto* headerLayout = new QVBoxLayout(header_);
    headerLayout->setContentsMargins(12, 8, 12, 12);
    headerLayout->setSpacing(4);
    auto* titleRow = new QHBoxLayout;
    auto* back = new QToolButton(header_);
    back->setObjectName("backButton");
    back->setToolTip("Back");
    back->setAccessibleName("Back");
    back->setAutoRaise(true);
    // The same back arrow, size and target as every other page's app bar.
    back->setIcon(norrin::MaterialIcons::icon("arrow_back_ios_new",
                                              QColor::fromRgba(norrin::colors::kInkLight), 20));
    back->setIconSize(QSize(20, 20));
    back->setFixedSize(40, 40);
    // Back closes with no outcome, so open() yields an empty result.
    connect(back, &QToolButton::clicked, this, [this] { closeWith(std::nullopt); });
    titleRow->addWidget(back);
    titleRow->addWidget(
        makeLabel(texts.title, 18, 700, QColor::fromRgba(norrin::colors::kInkLight), header_), 1);
    // Trailing space as wide as the back button balances the row, so the stretched title stays
    // centred.
    titleRow->addSpacing(back->sizeHint().width());
    headerLayout->addLayout(titleRow);

    auto* status = new QWidget(header_);
    status->setMinimumHeight(36);
    auto* statusLayout = new QHBoxLayout(status);
    statusLayout->setContentsMargins(0, 0, 0, 0);
    // The hint and the scanning row share the status slot: setScanning shows the row only while
    // the hint is hidden, and maybeShowHint hides the row.
    hint_ = makeLabel({}, 14, 600, QColor::fromRgba(kAmberText), status);
    hint_->setObjectName("scanHint");
    hint_->hide();
    scanningRow_ = new QWidget(status);
    auto* scanningLayout = new QHBoxLayout(scanningRow_);
    scanningLayout->setContentsMargins(0, 0, 0, 0);
    scanningLayout->addStretch();
    scanningLayout->addWidget(new TealDot(scanningRow_));
    scanningLayout->addWidget(
        makeLabel("Scanning\u2026", 14, 600, QColor::fromRgba(kTeal), scanningRow_));
    scanningLayout->addStretch();
    scanningRow_->setObjectName(QStringLiteral("scanningStatus"));
    scanningRow_->hide();
    scanningFade_ = new QGraphicsOpacityEffect(scanningRow_);
    scanningFade_->setOpacity(0.0);
    scanningRow_->setGraphicsEffect(scanningFade_);
    scanningFadeClock_.setDuration(kScanningFadeMs);
    connect(&scanningFadeClock_, &QVariantAnimation::valueChanged, this,
            [this](const QVariant& value) { scanningFade_->setOpacity(value.toDouble()); });
    // A fade-out that ends at zero opacity hides the row so it gives up its layout space. A
    // fade-in leaves the row shown.
    connect(&scanningFadeClock_, &QVariantAnimation::finished, this, [this] {
        if (scanningFade_->opacity() <= 0.0) {
            scanningRow_->hide();
        }
    });
    statusLayout->addWidget(hint_, 1);
    statusLayout->addWidget(scanningRow_, 1);
    headerLayout->addWidget(status);
    headerLayout->addWidget(makeLabel(texts.instructions, 14, 500,
                                      QColor::fromRgba(norrin::colors::kMutedLight), header_));

    square_ = new CameraSquare(this);
    error_ = makeLabel({}, 15, 600, Qt::white, square_);
    error_->setObjectName("cameraError");
    error_->setAttribute(Qt::WA_TransparentForMouseEvents);
    error_->hide();
    loader_ = new norrin::BirdLoader(36, "Loading", square_);
    loader_->setAttribute(Qt::WA_TransparentForMouseEvents);
    ring_ = new AimingRing(square_);
    ring_->setObjectName("aimingRing");
    ring_->hide();

    // Without a lifecycle source the page never pauses or restarts the camera. The connection is
    // kept so that dispose can cut it.
    if (AppLifecycleSource* lifecycle = host_.lifecycle()) {
        lifecycleConnection_ = connect(lifecycle, &AppLifecycleSource::notice, this,
                                       [this](AppLifecycleState state) { handleLifecycle(state); });
    }
    showSquareContent();
    initCamera();
}

// If the page is deleted without closeWith, closed is still emitted once, so the promise in open()
// completes with whatever outcome_ holds.
CircularCodeCameraScreen::~CircularCodeCameraScreen() {
    dispose();
    if (!closedSent_) {
        closedSent_ = true;
        emit closed();
    }
}

QCoro::Task<CircularCodeCameraScreen::Outcome> CircularCodeCameraScreen::open(
    ProviderContainer& container, ScreenHost& host, CircularCodeScanMode mode) {
    auto* screen = new CircularCodeCameraScreen(container, host, mode);
    // A promise, not a signal await: the screen is deleted right after it closes.
    auto promise = std::make_shared<QPromise<Outcome>>();
    promise->start();
    QFuture<Outcome> closing = promise->future();
    // The screen is the connection's context, and the handler reads outcome() while the screen
    // still exists, whether closed comes from closeWith or from the destructor.
    connect(screen, &CircularCodeCameraScreen::closed, screen, [screen, promise] {
        promise->addResult(screen->outcome());
        promise->finish();
    });
    host.push(screen);
    Outcome result = co_await closing;
    co_return result;
}

void CircularCodeCameraScreen::prewarm(ProviderContainer& container) {
    container.cameraService().prewarm();
}

QString CircularCodeCameraScreen::hintText() const {
    // A hidden label reports no text, so callers see only what is on screen.
    return hint_->isHidden() ? QString() : hint_->text();
}

QString CircularCodeCameraScreen::errorText() const {
    return error_->isHidden() ? QString() : error_->text();
}

void CircularCodeCameraScreen::initCamera() {
    QPointer<CircularCodeCameraScreen> self(this);
    // The QPointer lets the queued task notice that the page was deleted before it ran.
    // disposeController queues its releases on this same runSerial.
    container_.cameraService().runSerial([self] { return initCameraUnlocked(self); });
}

QCoro::Task<> CircularCodeCameraScreen::initCameraUnlocked(
    QPointer<CircularCodeCameraScreen> self) {
    // There is nothing to do if the page is gone or disposed, or if a controller already exists,
    // for example when a resume follows a start.
    if (!self || self->disposed_ || self->controller_) {
        co_return;
    }
    CircularCodeCameraScreen* page = self.data();
    // The handler shows the failure text from startCamera, such as the "No camera is available"
    // StateError, unless the page has been disposed by then.
    QCoro::Task<bool> starting = guarded(page, startCamera(self), [page](const QString& text) {
        if (!page->disposed_) {
            page->setError(text);
        }
    });
    co_await std::move(starting);
}

QCoro::Task<> CircularCodeCameraScreen::startCamera(QPointer<CircularCodeCameraScreen> self) {
    CameraService* service = &self->container_.cameraService();
    auto loading = service->cameras();
    QList<CameraDescription> cameras = co_await std::move(loading);
    // Each await may outlive the page, so the checks are repeated after it.
    if (!self || self->disposed_) {
        co_return;
    }
    if (cameras.isEmpty()) {
        throw StateError("No camera is available");
    }
    // The first back-facing camera is chosen, otherwise the first one listed.
    auto chosen = std::find_if(cameras.begin(), cameras.end(),
                               [](const CameraDescription& c) { return c.backFacing; });
    const CameraDescription camera = chosen != cameras.end() ? *chosen : cameras.front();
    std::shared_ptr<CameraController> controller = service->createController(camera);
    // The controller is stored before initialize, so that a disposeController during
    // initialization takes it and queues its release after waitInitializationSettled.
    self->controller_ = controller;
    bool started = true;
    try {
        auto starting = controller->initialize();
        co_await std::move(starting);
    } catch (...) {
        started = false;
    }
    if (!started) {
        // controller_ is cleared only if it still holds this controller, so a newer one is never
        // dropped.
        if (self && self->controller_ == controller) {
            self->controller_.reset();
        }
        try {
            auto releasing = controller->release();
            co_await std::move(releasing);
        } catch (...) {
        }
        if (self && !self->disposed_) {
            self->setError("Camera failed to start");
        }
        co_return;
    }
    // After a successful start the work stops if the page was disposed or its controller was
    // replaced in the meantime.
    if (!self || self->disposed_ || self->controller_ != controller) {
        co_return;
    }
    self->setError({});
    self->setScanning(true);
    // With the controller now initialized, showSquareContent creates the preview and shows the
    // ring.
    self->showSquareContent();
    auto configuring = configureCapture(self, controller);
    co_await std::move(configuring);
}

QCoro::Task<> CircularCodeCameraScreen::configureCapture(
    QPointer<CircularCodeCameraScreen> self, std::shared_ptr<CameraController> controller) {
    // A failure to lock the orientation is caught on its own, so the flash, focus and exposure
    // steps still run.
    try {
        auto locking = controller->lockPortraitOrientation();
        co_await std::move(locking);
    } catch (...) {
    }
    try {
        auto flash = controller->setFlashOff();
        co_await std::move(flash);
        auto focus = controller->setAutoFocus();
        co_await std::move(focus);
        auto exposure = controller->setAutoExposure();
        co_await std::move(exposure);
        auto focusPoint = controller->setFocusPoint(QPointF(0.5, 0.5));
        co_await std::move(focusPoint);
        auto exposurePoint = controller->setExposurePoint(QPointF(0.5, 0.5));
        co_await std::move(exposurePoint);
    } catch (...) {
        // Set-up steps the camera does not support are skipped from the first failure on.
    }
    // The scan loop starts only for the page's current controller.
    if (self && !self->disposed_ && self->controller_ == controller) {
        self->startScanLoop();
    }
}

void CircularCodeCameraScreen::startScanLoop() {
    timer_.reset();
    scheduleTick();
    // The first scan runs at once instead of waiting for the first tick.
    scanOnce(QPointer<CircularCodeCameraScreen>(this));
}

void CircularCodeCameraScreen::scheduleTick() {
    // Each tick schedules the next before scanning, so the pace stays at one second however long a
    // scan takes. accept, dispose and pauses end the chain by resetting timer_.
    timer_ = container_.scheduler().callAfter(std::chrono::seconds(1), [this] {
        scheduleTick();
        scanOnce(QPointer<CircularCodeCameraScreen>(this));
    });
}

QCoro::Task<> CircularCodeCameraScreen::scanOnce(QPointer<CircularCodeCameraScreen> self) {
    // busy_ stops scans from overlapping when a picture and its decode take longer than a tick.
    if (!self || self->busy_ || self->accepted_ || self->disposed_ || !self->controller_ ||
        !self->controller_->isInitialized()) {
        co_return;
    }
    self->busy_ = true;
    if (!self->scanning_) {
        self->setScanning(true);
    }
    std::shared_ptr<CameraController> controller = self->controller_;
    const Clock& clock = self->container_.clock();
    // The lambda captures self by reference, so each call sees whether the page was deleted,
    // disposed or accepted during the last await.
    const auto gone = [&self] { return !self || self->disposed_ || self->accepted_; };
    try {
        auto taking = controller->takePicture();
        QString path = co_await std::move(taking);
        if (gone()) {
            // A picture taken for a page that is gone is deleted and never decoded.
            QFile::remove(path);
            if (self) {
                self->busy_ = false;
            }
            co_return;
        }
        auto decoding = VisualCodeEnrollment::tryDecodePath(path, clock);
        VisualEnrollResult result = co_await std::move(decoding);
        if (gone()) {
            if (self) {
                self->busy_ = false;
            }
            co_return;
        }
        // A payload for this mode ends the scan. accept closes the page, and the streak is reset.
        if (result.holdsPayloadFor(self->mode_)) {
            self->noCodeStreak_ = 0;
            self->accept(result);
            self->busy_ = false;
            co_return;
        }
        if (result.holdsAnyPayload()) {
            // A payload meant for another mode is reported as wrongKind, with this mode's text.
            result = VisualEnrollResult::failure(VisualEnrollFail::wrongKind,
                                                 textsFor(self->mode_).wrongKind);
        }
        // The streak counts consecutive noCode results, and any other outcome restarts it.
        if (result.fail == VisualEnrollFail::noCode) {
            ++self->noCodeStreak_;
        } else {
            self->noCodeStreak_ = 0;
        }
        self->maybeShowHint(result);
    } catch (...) {
        // A failed picture or decode is ignored; the next tick tries again.
    }
    if (self) {
        self->busy_ = false;
    }
}

void CircularCodeCameraScreen::maybeShowHint(const VisualEnrollResult& result) {
    if (!result.fail) {
        return;
    }
    // No-code hints wait for a streak of six. Streaks of 1 to 5 stay silent, and the sixth noCode
    // in a row may show one.
    if (*result.fail == VisualEnrollFail::noCode && noCodeStreak_ < 6) {
        return;
    }
    const Instant now = container_.clock().now();
    // After a hint, a new one needs more than 3'999'999 counts of the clock's difference to have
    // passed. The first hint is never held back.
    if (lastHintAt_ && (now - *lastHintAt_).count() <= 3'999'999) {
        return;
    }
    lastHintAt_ = now;
    QString text;
    switch (*result.fail) {
        case VisualEnrollFail::noCode:
            text = QString::fromUtf8(
                "No lock yet \u2014 fill the ring, zoom the page, or use Open in Corvane on this "
                "phone.");
            break;
        case VisualEnrollFail::wrongKind:
            // Messages from the decoder are preferred over the built-in texts.
            text = result.message.value_or(
                "Circular code found, but it is not the expected Corvane packet.");
            break;
        case VisualEnrollFail::expired:
            text =
                "This enrollment code has expired. Generate a new one in the product you are "
                "pairing.";
            break;
        case VisualEnrollFail::invalid:
            text = result.message.value_or("Could not read this circular code.");
            break;
    }
    hint_->setText(text);
    hint_->show();
    // The hint takes the scanning row's place at once.
    scanningFadeClock_.stop();
    scanningFade_->setOpacity(0.0);
    scanningRow_->hide();
}

void CircularCodeCameraScreen::accept(const VisualEnrollResult& result) {
    // accept acts only once and never after dispose. It stops the tick, fades out the scanning row
    // and closes with the result.
    if (accepted_ || disposed_) {
        return;
    }
    accepted_ = true;
    timer_.reset();
    setScanning(false);
    closeWith(result);
}

void CircularCodeCameraScreen::closeWith(Outcome outcome) {
    if (closedSent_) {
        return;
    }
    // The outcome is stored before closed is emitted, because the handler in open() reads it at
    // once. closedSent_ is set before the emit, so the destructor does not emit a second time. pop
    // comes last.
    outcome_ = std::move(outcome);
    dispose();
    closedSent_ = true;
    emit closed();
    host_.pop(this);
}

void CircularCodeCameraScreen::dispose() {
    // Repeated calls from closeWith and from the destructor do nothing after the first.
    if (disposed_) {
        return;
    }
    disposed_ = true;
    disconnect(lifecycleConnection_);
    timer_.reset();
    disposeController();
}

void CircularCodeCameraScreen::handleLifecycle(AppLifecycleState state) {
    if (disposed_) {
        return;
    }
    // Going inactive or paused stops ticking and drops the controller, so the square falls back to
    // the loader. Resuming starts a new camera only when there is no controller and nothing was
    // accepted.
    if (state == AppLifecycleState::inactive || state == AppLifecycleState::paused) {
        timer_.reset();
        disposeController();
        showSquareContent();
    } else if (state == AppLifecycleState::resumed && !controller_ && !accepted_) {
        initCamera();
    }
}

void CircularCodeCameraScreen::disposeController() {
    // controller_ is emptied first, so checks that compare against it treat the old controller as
    // replaced.
    std::shared_ptr<CameraController> controller = std::move(controller_);
    controller_.reset();
    if (preview_) {
        // Deleting the preview clears the QPointer, so the next live start creates a new one.
        delete preview_.data();
    }
    if (!controller) {
        return;
    }
    // The task holds the controller, so it can outlive the page. Release waits until
    // initialization has settled, so a controller still starting is not released partway.
    container_.cameraService().runSerial([controller]() -> QCoro::Task<> {
        auto settling = controller->waitInitializationSettled();
        co_await std::move(settling);
        auto releasing = controller->release();
        co_await std::move(releasing);
    });
}

void CircularCodeCameraScreen::setScanning(bool on) {
    scanning_ = on;
    // The scanning row only appears while no hint is showing.
    fadeScanningRow(on && hint_->isHidden());
}

void CircularCodeCameraScreen::fadeScanningRow(bool shown) {
    const double target = shown ? 1.0 : 0.0;
    scanningFadeClock_.stop();
    if (shown) {
        scanningRow_->show();
    }
    // With reduced motion, or while the row is not visible, the opacity jumps straight to its
    // target. Otherwise the fade starts from the current opacity, so reversing in the middle of a
    // fade does not jump.
    if (norrin::MotionPreference::instance().reduceMotion() || !scanningRow_->isVisible()) {
        scanningFade_->setOpacity(target);
        scanningRow_->setVisible(shown);
        return;
    }
    scanningFadeClock_.setStartValue(scanningFade_->opacity());
    scanningFadeClock_.setEndValue(target);
    scanningFadeClock_.start();
}

void CircularCodeCameraScreen::setError(const QString& text) {
    error_->setText(text);
    // Empty text hides the error.
    error_->setVisible(!text.isEmpty());
    showSquareContent();
}

// An error shows only the error text. With no error and no live camera the loader shows. A live
// camera shows the preview and the ring. The preview is created the first time the camera is live,
// and the ring is raised above it.
void CircularCodeCameraScreen::showSquareContent() {
    const bool hasError = !error_->text().isEmpty();
    const bool live = controller_ && controller_->isInitialized();
    error_->setVisible(hasError);
    loader_->setVisible(!hasError && !live);
    if (!hasError && live && !preview_) {
        preview_ = controller_->createPreview(square_);
        preview_->setAttribute(Qt::WA_TransparentForMouseEvents);
        preview_->show();
        ring_->raise();
    }
    if (preview_) {
        preview_->setVisible(!hasError && live);
    }
    ring_->setVisible(!hasError && live);
    layoutSquare();
}

void CircularCodeCameraScreen::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    layoutSquare();
}

void CircularCodeCameraScreen::layoutSquare() {
    background_->setGeometry(rect());
    const int headerHeight = header_->sizeHint().height();
    header_->setGeometry(0, 0, width(), headerHeight);
    const int availableHeight = std::max(0, height() - headerHeight - 24);
    // The square fits both the width less 56 and the height left under the header less 24, and is
    // never negative. For example, a 400×700 page with a 100-pixel header gives an available
    // height of 576 and a side of 344, placed at (28, 216).
    const int side = std::clamp(width() - 56, 0, availableHeight);
    square_->setGeometry((width() - side) / 2, headerHeight + (availableHeight - side) / 2, side,
                         side);
    const QRect inner(0, 0, side, side);
    // The error text sits 16 pixels inside the square's edges.
    error_->setGeometry(inner.adjusted(16, 16, -16, -16));
    const QSize loaderSize = loader_->sizeHint();
    loader_->setGeometry(QRect(
        QPoint((side - loaderSize.width()) / 2, (side - loaderSize.height()) / 2), loaderSize));
    if (preview_) {
        preview_->setGeometry(inner);
    }
    ring_->setGeometry(inner);
}

}  // namespace corvane
