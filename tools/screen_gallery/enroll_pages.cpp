// The camera screen and the add-account screen with fake data: the camera scanning with its
// aiming ring over a simulated view of a circle, a machine without a camera, a hint after a
// code of the wrong kind; a new account with a validation message, and an account being edited.
#include <QApplication>
#include <QDeadlineTimer>
#include <QFile>
#include <QGraphicsOpacityEffect>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QStackedLayout>
#include <QTemporaryDir>
#include <filesystem>
#include <memory>
#include <optional>

#include "core/error.h"
#include "gallery.h"
#include "gallery_window.h"
#include "norrin_visual_code/visual_code_image_io.h"
#include "platform/camera_service.h"
#include "platform/fakes/fake_clipboard.h"
#include "platform/fakes/fake_device_authenticator.h"
#include "platform/fakes/fake_file_dialogs.h"
#include "screens/add_account_screen.h"
#include "screens/circular_code_camera_screen.h"
#include "screens/screen_host.h"
#include "security/encrypted_vault.h"
#include "security/in_memory_secure_store.h"
#include "security/os_vault_key_store.h"
#include "state/manual_scheduler.h"
#include "state/provider_container.h"

namespace corvane::gallery {
namespace {

constexpr std::int64_t kGalleryEpoch = 1'700'000'000;

void putUint32(std::vector<std::uint8_t>& bytes, std::size_t at, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) {
        bytes[at + i] = static_cast<std::uint8_t>(value >> (24 - 8 * i));
    }
}

// An enrollment packet for a sample account, valid around the gallery's time.
std::vector<std::uint8_t> enrollmentPacket() {
    const std::string issuer = "Postwick";
    const std::string label = "mira@northwind.dev";
    std::vector<std::uint8_t> p(77, 0);
    std::copy_n("CRVN", 4, p.begin());
    p[4] = 1;
    p[5] = 1;
    p[6] = 6;
    p[7] = 30;
    putUint32(p, 8, static_cast<std::uint32_t>(kGalleryEpoch - 60));
    p[16] = 20;
    p[17] = static_cast<std::uint8_t>(issuer.size());
    p[18] = static_cast<std::uint8_t>(label.size());
    for (int i = 0; i < 20; ++i) {
        p[19 + i] = static_cast<std::uint8_t>(0x30 + i * 7);
    }
    std::copy(issuer.begin(), issuer.end(), p.begin() + 39);
    std::copy(label.begin(), label.end(), p.begin() + 39 + issuer.size());
    return p;
}

// A sign-in request valid around the gallery's time (the wrong kind for enrollment).
std::vector<std::uint8_t> signInPacket() {
    std::vector<std::uint8_t> p(77, 0);
    std::copy_n("CVSI", 4, p.begin());
    p[4] = 1;
    p[5] = 7;
    for (int i = 8; i < 56; ++i) {
        p[i] = static_cast<std::uint8_t>(i * 3);
    }
    putUint32(p, 56, static_cast<std::uint32_t>(kGalleryEpoch - 5));
    putUint32(p, 60, static_cast<std::uint32_t>(kGalleryEpoch + 55));
    return p;
}

QByteArray circlePng(const std::vector<std::uint8_t>& packet, int side) {
    const std::vector<std::uint8_t> png = norrin::VisualCodeImageIo::rasterPacketPng(packet, side);
    return QByteArray(reinterpret_cast<const char*>(png.data()),
                      static_cast<qsizetype>(png.size()));
}

// What the gallery's camera "sees": a circle on a sheet of paper lying on a dark desk, drawn
// to cover the preview's area like a camera feed.
class SimulatedPreview final : public QWidget {
  public:
    explicit SimulatedPreview(QWidget* parent) : QWidget(parent) {
        circle_ = QImage::fromData(circlePng(enrollmentPacket(), 720), "PNG");
    }

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        QPainterPath clip;
        clip.addRoundedRect(QRectF(rect()), 24, 24);
        painter.setClipPath(clip);
        QLinearGradient desk(0, 0, width(), height());
        desk.setColorAt(0, QColor(0x3A, 0x40, 0x46));
        desk.setColorAt(1, QColor(0x1E, 0x23, 0x28));
        painter.fillRect(rect(), desk);
        const double side = std::min(width(), height());
        const QRectF sheet((width() - side * 0.86) / 2, (height() - side * 0.86) / 2, side * 0.86,
                           side * 0.86);
        painter.translate(sheet.center());
        painter.rotate(-4);
        painter.translate(-sheet.center());
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(0xEE, 0xEC, 0xE6));
        painter.drawRoundedRect(sheet, 10, 10);
        const double code = side * 0.66;
        painter.drawImage(
            QRectF(sheet.center().x() - code / 2, sheet.center().y() - code / 2, code, code),
            circle_);
    }

  private:
    QImage circle_;
};

// A camera of the gallery: starts at once; each still picture is `picture` when there is one
// (else the capture fails, which the screen ignores).
class GalleryCameraController final : public CameraController {
  public:
    GalleryCameraController(std::optional<QByteArray> picture, std::shared_ptr<QTemporaryDir> dir)
        : picture_(std::move(picture)), dir_(std::move(dir)) {}
    QCoro::Task<> lockPortraitOrientation() override { co_return; }
    QCoro::Task<> setFlashOff() override { co_return; }
    QCoro::Task<> setAutoFocus() override { co_return; }
    QCoro::Task<> setAutoExposure() override { co_return; }
    QCoro::Task<> setFocusPoint(QPointF) override { co_return; }
    QCoro::Task<> setExposurePoint(QPointF) override { co_return; }
    QCoro::Task<QString> takePicture() override {
        if (!picture_) {
            throw StateError("The gallery camera takes no pictures");
        }
        const QString path = dir_->filePath(QStringLiteral("capture-%1.png").arg(++captures_));
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(*picture_) != picture_->size()) {
            throw StateError("Cannot write capture file");
        }
        co_return path;
    }
    QWidget* createPreview(QWidget* parent) override { return new SimulatedPreview(parent); }
    QCoro::Task<> release() override { co_return; }

  protected:
    QCoro::Task<> start() override { co_return; }

  private:
    std::optional<QByteArray> picture_;
    std::shared_ptr<QTemporaryDir> dir_;
    int captures_ = 0;
};

// The gallery's cameras: one back camera, or none.
class GalleryCameraService final : public CameraService {
  public:
    GalleryCameraService(bool hasCamera, std::optional<QByteArray> picture)
        : hasCamera_(hasCamera), picture_(std::move(picture)) {}
    QCoro::Task<QList<CameraDescription>> availableCameras() override {
        QList<CameraDescription> cameras;
        if (hasCamera_) {
            cameras.append({QStringLiteral("back"), QStringLiteral("Back camera"), true});
        }
        co_return cameras;
    }
    std::shared_ptr<CameraController> createController(CameraDescription) override {
        return std::make_shared<GalleryCameraController>(picture_, dir_);
    }

  private:
    bool hasCamera_;
    std::optional<QByteArray> picture_;
    std::shared_ptr<QTemporaryDir> dir_ = std::make_shared<QTemporaryDir>();
};

// Camera screens share one camera-list cache keyed by the service; the gallery's services stay
// alive to the end so a later page never meets an earlier page's cached list.
std::vector<std::shared_ptr<CameraService>>& keptServices() {
    static std::vector<std::shared_ptr<CameraService>> services;
    return services;
}

// A gallery window over a hand-driven clock standing still and `camera` (kept alive for the
// rest of the run: pages may still reach it while they are torn down).
GalleryWindow* enrollBoard(std::shared_ptr<CameraService> camera) {
    keptServices().push_back(camera);
    const auto time = std::make_shared<ManualScheduler>(instantFromEpochSeconds(kGalleryEpoch));
    PlatformServices services;
    services.clock = time;
    services.scheduler = time;
    services.cameraService = std::move(camera);
    return new GalleryWindow(VaultContents{}, std::move(services));
}

QWidget* cameraPage(bool hasCamera, std::optional<QByteArray> picture) {
    auto* board =
        enrollBoard(std::make_shared<GalleryCameraService>(hasCamera, std::move(picture)));
    board->push(
        new CircularCodeCameraScreen(board->container(), *board, CircularCodeScanMode::enrollment));
    return board;
}

// Runs the event loop until `done` or `milliseconds` passed (decoding is slow in sanitizer
// builds).
template <class Done>
void settle(Done done, int milliseconds) {
    QDeadlineTimer deadline(milliseconds);
    while (!done() && !deadline.hasExpired()) {
        QApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    for (int i = 0; i < 3; ++i) {
        QApplication::processEvents();
    }
}

CircularCodeCameraScreen* cameraOf(QWidget* page) {
    return qobject_cast<CircularCodeCameraScreen*>(static_cast<GalleryWindow*>(page)->top());
}

void waitScanning(QWidget* page) {
    // The flag, then the end of the status line's fade-in.
    settle(
        [page] {
            const QWidget* status = cameraOf(page)->findChild<QWidget*>("scanningStatus");
            const auto* fade = status != nullptr
                                   ? qobject_cast<QGraphicsOpacityEffect*>(status->graphicsEffect())
                                   : nullptr;
            return cameraOf(page)->scanningIndicator() && fade != nullptr && fade->opacity() >= 1.0;
        },
        5000);
}

void waitError(QWidget* page) {
    settle([page] { return !cameraOf(page)->errorText().isEmpty(); }, 5000);
}

void waitHint(QWidget* page) {
    settle([page] { return !cameraOf(page)->hintText().isEmpty(); }, 60000);
}

AuthAccount editedAccount() {
    AuthAccount account;
    account.id = "18b9c0e4d2a7f3c1";
    account.issuer = "Northwind";
    account.label = "mira@northwind.dev";
    account.secret = "JBSWY3DPEHPK3PXP";
    account.algorithm = TotpAlgorithm::sha256;
    account.digits = 8;
    account.period = 30;
    return account;
}

QWidget* addAccountPage(std::optional<AuthAccount> editing) {
    auto* board = enrollBoard(std::make_shared<GalleryCameraService>(true, std::nullopt));
    board->push(new AddAccountScreen(board->container(), *board, std::move(editing)));
    return board;
}

// Fills the label and secret and saves without an issuer: "Issuer is required" shows.
void saveWithoutIssuer(QWidget* page) {
    QWidget* screen = static_cast<GalleryWindow*>(page)->top();
    screen->findChild<QLineEdit*>("labelField")->setText("mira@northwind.dev");
    screen->findChild<QLineEdit*>("secretField")->setText("jbsw y3dp-ehpk 3pxp");
    screen->findChild<QPushButton*>("saveButton")->click();
}

}  // namespace

QList<GalleryPage> enrollPages() {
    return {
        {"camera_scanning",
         QSize(480, 820),
         [] { return cameraPage(true, std::nullopt); },
         waitScanning,
         {}},
        {"camera_no_camera",
         QSize(480, 820),
         [] { return cameraPage(false, std::nullopt); },
         waitError,
         {}},
        {"camera_hint",
         QSize(480, 820),
         [] { return cameraPage(true, circlePng(signInPacket(), 640)); },
         waitHint,
         {}},
        {"add_account_new",
         QSize(480, 1000),
         [] { return addAccountPage(std::nullopt); },
         saveWithoutIssuer,
         {}},
        {"add_account_edit",
         QSize(480, 820),
         [] { return addAccountPage(editedAccount()); },
         {},
         {}},
    };
}

}  // namespace corvane::gallery
