#pragma once

#include <QCoroTask>
#include <QPointer>
#include <QWidget>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "core/app_update.h"

class QLabel;
class QProgressBar;
class QPushButton;
class QTextEdit;
class QVBoxLayout;

namespace norrin {
class BirdLoader;
class SettingsSurface;
}  // namespace norrin

namespace corvane {

class CorvaneUpdateService;
class ProviderContainer;
class ScreenHost;

// The "App updates" page: the installed version, the check against the release manifest as soon
// as the page opens, the download of a newer package with progress and cancel, opening the
// verified package, the release notes and the package's digest. Failures become short plain
// messages.
class AppUpdatesScreen : public QWidget {
    Q_OBJECT
  public:
    // Where the page stands.
    enum class Phase {
        idle,
        checking,
        upToDate,
        updateAvailable,
        downloading,
        readyToInstall,
        error
    };
    // The running app's version and build-number texts, or none when they cannot be read.
    struct Installed {
        std::string version;
        std::string buildNumber;
    };
    using InstalledReader = std::function<std::optional<Installed>()>;

    // A page over `service` (closed with the page) that reads the running app's identity with
    // `installed` (the build's own by default); messages and closing through `host`. The check
    // starts after the first frame.
    AppUpdatesScreen(ProviderContainer& container, ScreenHost& host,
                     std::unique_ptr<CorvaneUpdateService> service, InstalledReader installed = {},
                     QWidget* parent = nullptr);
    ~AppUpdatesScreen() override;

    // A page with the product's service: the deployment's host, the per-user updates folder
    // and the desktop's file opener.
    static AppUpdatesScreen* create(ProviderContainer& container, ScreenHost& host);

    Phase phase() const { return phase_; }
    // "Check now": ignored while checking or downloading, or while the version is unknown.
    void checkNow();
    // "Download package": downloads, then opens the package.
    void downloadAndInstall();
    // "Open package": opens the downloaded package again.
    void install();

  private:
    QCoro::Task<> runCheck();
    QCoro::Task<> runDownload();
    QCoro::Task<> runInstall();
    // Shows the state.
    void refresh();
    // Rebuilds the release-notes card for the known release.
    void showChangelog();

    ProviderContainer& container_;
    ScreenHost& host_;
    std::unique_ptr<CorvaneUpdateService> service_;
    InstalledReader readInstalled_;
    std::optional<std::string> installedVersion_;
    std::int64_t installedBuild_ = 0;
    std::optional<CorvaneUpdateCheck> check_;
    std::optional<QString> error_;
    std::optional<std::filesystem::path> package_;
    std::int64_t received_ = 0;
    std::int64_t total_ = 0;
    Phase phase_ = Phase::idle;
    std::optional<Phase> shownIconPhase_;

    QLabel* installedValue_ = nullptr;
    QLabel* installedDetail_ = nullptr;
    QWidget* statusIconSlot_ = nullptr;
    QLabel* statusCaption_ = nullptr;
    QLabel* statusValue_ = nullptr;
    QLabel* statusDetail_ = nullptr;
    QLabel* statusError_ = nullptr;
    norrin::BirdLoader* statusLoader_ = nullptr;
    QProgressBar* progress_ = nullptr;
    QPushButton* download_ = nullptr;
    QPushButton* cancel_ = nullptr;
    QPushButton* open_ = nullptr;
    norrin::SettingsSurface* changelogCard_ = nullptr;
    QVBoxLayout* changelogLayout_ = nullptr;
    norrin::SettingsSurface* digestCard_ = nullptr;
    QLabel* digestValue_ = nullptr;
    QTextEdit* digestText_ = nullptr;
    QPushButton* checkButton_ = nullptr;
    norrin::BirdLoader* checkLoader_ = nullptr;
    QObject* lifetime_;  // guarded steps end when it goes
};

}  // namespace corvane
