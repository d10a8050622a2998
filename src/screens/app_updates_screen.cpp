/*
 * Shows the app updates page: cards for the installed version, the status, the release notes and
 * the SHA-256 digest, then a Check now row and a footnote. phase_ drives the page. runCheck,
 * runDownload and runInstall move it, and refresh() recomputes every text, visibility and enabled
 * state from phase_, check_, error_ and the byte counts. Service calls go through guarded() with
 * lifetime_ as their context. The destructor deletes lifetime_ before closing the service, and
 * each coroutine returns early after its await when the page or lifetime_ is gone. The installed
 * version is read one event-loop turn after construction, and the first check follows it.
 */
#include "screens/app_updates_screen.h"

#include <QAbstractTextDocumentLayout>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QTextEdit>
#include <QTimer>
#include <QVBoxLayout>
#include <QtMath>
#include <charconv>
#include <cmath>
#include <utility>

#include "deployment/app_identity.h"
#include "deployment/deployment_settings.h"
#include "norrin_ui/bird_loader.h"
#include "norrin_ui/content_width.h"
#include "norrin_ui/material_icons.h"
#include "norrin_ui/settings_page_scaffold.h"
#include "norrin_ui/settings_pastel_icon.h"
#include "norrin_ui/settings_surface.h"
#include "norrin_ui/theme.h"
#include "platform/clipboard.h"
#include "platform/file_opener.h"
#include "screens/app_updates_texts.h"
#include "screens/guarded_step.h"
#include "screens/screen_host.h"
#include "state/provider_container.h"
#include "updates/corvane_update_service.h"

namespace corvane {
namespace {

using Phase = AppUpdatesScreen::Phase;

// The platform's standard green, for "Up to date".
constexpr QRgb kGreen = 0xFF4CAF50;
// Used for the error icon of the status card and for the download error line.
constexpr QRgb kErrorRed = 0xFFB3261E;

QString qs(const std::string& text) {
    return QString::fromStdString(text);
}

// A themed label with an object name and no text yet; callers set the text later.
QLabel* textLabel(double size, int weight, QRgb color, const char* name) {
    QLabel* label = norrin::themedLabel(QString(), size, weight, color);
    label->setObjectName(QString::fromLatin1(name));
    return label;
}

// The button's text doubles as its accessible name.
QPushButton* button(const QString& text, const char* name) {
    auto* pressed = new QPushButton(text);
    pressed->setObjectName(QString::fromLatin1(name));
    pressed->setAccessibleName(text);
    return pressed;
}

// The status card's icon of a phase: Material name and colour (none while checking).
std::optional<std::pair<QString, QRgb>> statusIcon(Phase phase) {
    switch (phase) {
        case Phase::idle:
            return std::make_pair(QStringLiteral("system_update"), norrin::colors::kSky);
        case Phase::checking:
            return std::nullopt;
        case Phase::upToDate:
            return std::make_pair(QStringLiteral("check_circle"), kGreen);
        case Phase::updateAvailable:
            return std::make_pair(QStringLiteral("system_update"), norrin::colors::kViolet);
        case Phase::downloading:
            return std::make_pair(QStringLiteral("download"), norrin::colors::kSky);
        case Phase::readyToInstall:
            return std::make_pair(QStringLiteral("system_update"), norrin::colors::kViolet);
        case Phase::error:
            return std::make_pair(QStringLiteral("error"), kErrorRed);
    }
    // Reached only for a value outside the listed phases.
    return std::nullopt;
}

// A card: an optional icon slot, then a caption over a value, and a column below for the rest.
struct InfoCard {
    norrin::SettingsSurface* surface;
    QHBoxLayout* row;
    QVBoxLayout* texts;
};

// The caption and value go first in a text column that takes the row's spare width. Callers insert
// an icon at row index 0 and append extra lines to `texts`.
InfoCard infoCard(QLabel* caption, QLabel* value) {
    auto* content = new QWidget;
    auto* row = new QHBoxLayout(content);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(14);
    auto* column = new QWidget;
    auto* texts = new QVBoxLayout(column);
    texts->setContentsMargins(0, 0, 0, 0);
    texts->setSpacing(4);
    texts->addWidget(caption);
    texts->addWidget(value);
    row->addWidget(column, 1);
    return {new norrin::SettingsSurface(content), row, texts};
}

}  // namespace

AppUpdatesScreen::AppUpdatesScreen(ProviderContainer& container, ScreenHost& host,
                                   std::unique_ptr<CorvaneUpdateService> service,
                                   InstalledReader installed, QWidget* parent)
    : QWidget(parent),
      container_(container),
      host_(host),
      service_(std::move(service)),
      readInstalled_(std::move(installed)),
      lifetime_(new QObject(this)) {
    setObjectName(QStringLiteral("appUpdatesScreen"));
    // Without an injected reader, the installed version and build come from the compiled-in
    // identity values.
    if (!readInstalled_) {
        readInstalled_ = [] {
            return std::optional<Installed>(
                Installed{std::string(identity::kVersion), std::to_string(identity::kBuildNumber)});
        };
    }
    const QRgb ink = norrin::colors::kInkLight;
    const QRgb muted = norrin::colors::kMutedLight;
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(20, 12, 20, 24);
    column->setSpacing(16);

    // Installed version.
    installedValue_ = textLabel(20, 600, ink, "installedVersion");
    installedDetail_ = textLabel(13, 400, muted, "installedBuild");
    InfoCard installedCard =
        infoCard(textLabel(13, 500, muted, "installedCaption"), installedValue_);
    // The caption is the first widget infoCard() adds to `texts`, so item 0 is that label.
    qobject_cast<QLabel*>(installedCard.texts->itemAt(0)->widget())->setText("Installed version");
    installedCard.texts->addWidget(installedDetail_);
    installedCard.row->insertWidget(
        0,
        norrin::settingsPastelIcon("verified", "AppUpdate_Installed version",
                                   QColor::fromRgba(norrin::colors::kViolet)),
        0, Qt::AlignTop);
    column->addWidget(installedCard.surface);

    // Status.
    statusCaption_ = textLabel(13, 500, muted, "statusCaption");
    statusValue_ = textLabel(20, 600, ink, "statusValue");
    InfoCard statusCard = infoCard(statusCaption_, statusValue_);
    statusIconSlot_ = new QWidget;
    statusIconSlot_->setLayout(new QVBoxLayout);
    statusIconSlot_->layout()->setContentsMargins(0, 0, 0, 0);
    // The slot's single icon is replaced by refresh() whenever the phase changes.
    statusCard.row->insertWidget(0, statusIconSlot_, 0, Qt::AlignTop);
    statusLoader_ = new norrin::BirdLoader(22, QStringLiteral("Loading"));
    statusCard.row->addWidget(statusLoader_, 0, Qt::AlignVCenter);
    statusDetail_ = textLabel(13, 400, muted, "statusDetail");
    statusCard.texts->addWidget(statusDetail_);
    statusError_ = textLabel(13, 500, kErrorRed, "downloadError");
    statusCard.texts->addWidget(statusError_);
    progress_ = new QProgressBar;
    progress_->setObjectName(QStringLiteral("downloadProgress"));
    // A range of 0 to 1000 gives tenths of a percent: refresh() sets lround(fraction * 1000), so a
    // fraction of 0.4567 becomes 457.
    progress_->setRange(0, 1000);
    progress_->setTextVisible(false);
    progress_->setAccessibleName(QStringLiteral("Download progress"));
    statusCard.texts->addWidget(progress_);
    download_ = button("Download package", "downloadButton");
    cancel_ = button("Cancel", "cancelButton");
    open_ = button("Open package", "openButton");
    for (QPushButton* control : {download_, cancel_, open_}) {
        statusCard.texts->addWidget(control, 0, Qt::AlignLeft);
    }
    connect(download_, &QPushButton::clicked, this, &AppUpdatesScreen::downloadAndInstall);
    // Cancel goes straight to the service; the running download's own coroutine applies whatever
    // result follows.
    connect(cancel_, &QPushButton::clicked, this, [this] { service_->cancelDownload(); });
    connect(open_, &QPushButton::clicked, this, &AppUpdatesScreen::install);
    column->addWidget(statusCard.surface);

    // Release notes, rebuilt for each release.
    auto* notes = new QWidget;
    changelogLayout_ = new QVBoxLayout(notes);
    changelogLayout_->setContentsMargins(0, 0, 0, 0);
    changelogLayout_->setSpacing(6);
    changelogCard_ = new norrin::SettingsSurface(notes);
    changelogCard_->setObjectName(QStringLiteral("changelogCard"));
    column->addWidget(changelogCard_);

    // Digest.
    digestValue_ = textLabel(17, 600, ink, "digestValue");
    InfoCard digestCard = infoCard(textLabel(13, 500, muted, "digestCaption"), digestValue_);
    // Same lookup as for the installed card: item 0 is the caption label.
    qobject_cast<QLabel*>(digestCard.texts->itemAt(0)->widget())->setText("SHA-256 verification");
    // A digest has no place to break a line, so it wraps anywhere; it stays selectable text.
    digestText_ = new QTextEdit;
    digestText_->setObjectName(QStringLiteral("digestText"));
    digestText_->setReadOnly(true);
    digestText_->setFrameShape(QFrame::NoFrame);
    digestText_->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    digestText_->setWordWrapMode(QTextOption::WrapAnywhere);
    digestText_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    digestText_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    digestText_->viewport()->setAutoFillBackground(false);
    digestText_->setStyleSheet(QStringLiteral(
        "QTextEdit#digestText { background: transparent; border: none; padding: 0px; }"));
    digestText_->document()->setDocumentMargin(0);
    digestText_->setAccessibleName(QStringLiteral("SHA-256 digest"));
    // Both scroll bars are off, so the field is fixed to its document's height plus 2 and the
    // whole digest stays visible. A document height of 37.2 gives 38 + 2 = 40.
    connect(digestText_->document()->documentLayout(),
            &QAbstractTextDocumentLayout::documentSizeChanged, digestText_,
            [this](const QSizeF& size) { digestText_->setFixedHeight(qCeil(size.height()) + 2); });
    digestCard.texts->addWidget(digestText_);
    auto* copy = button("Copy digest", "copyDigestButton");
    copy->setIcon(norrin::MaterialIcons::icon("content_copy", QColor(Qt::white), 18));
    connect(copy, &QPushButton::clicked, this, [this] {
        // Does nothing until a check has produced a release; refresh() also hides this card until
        // then.
        if (check_) {
            container_.clipboard().copyText(qs(check_->release.sha256));
            host_.showMessage(QStringLiteral("SHA-256 copied"));
        }
    });
    digestCard.texts->addWidget(copy, 0, Qt::AlignLeft);
    digestCard_ = digestCard.surface;
    digestCard_->setObjectName(QStringLiteral("digestCard"));
    column->addWidget(digestCard_);

    // Check now.
    auto* checkRow = new QWidget;
    auto* checkLayout = new QHBoxLayout(checkRow);
    checkLayout->setContentsMargins(0, 0, 0, 0);
    checkLoader_ = new norrin::BirdLoader(18, QStringLiteral("Loading"));
    checkButton_ = button("Check now", "checkNowButton");
    checkButton_->setIcon(norrin::MaterialIcons::icon("refresh", QColor(Qt::white), 18));
    connect(checkButton_, &QPushButton::clicked, this, &AppUpdatesScreen::checkNow);
    checkLayout->addWidget(checkLoader_);
    checkLayout->addWidget(checkButton_);
    checkLayout->addStretch(1);
    column->addWidget(checkRow);

    auto* footnote = textLabel(12, 400, muted, "footnote");
    // The footnote names the update host taken from the deployment settings.
    footnote->setText(
        "Corvane downloads the signed package inside the app and verifies SHA-256 before opening "
        "it. Checks use the Norrin manifest on " +
        QString::fromUtf8(deployment::kServiceHost.data(),
                          static_cast<qsizetype>(deployment::kServiceHost.size())) +
        ".");
    column->addWidget(footnote);
    column->addStretch(1);

    norrin::fillWithScrollingPage(this, "App updates", content, column,
                                  [this] { host_.pop(this); });
    // The first paint shows the idle phase with "-" as the installed version, because nothing has
    // been read yet.
    refresh();

    // After the first frame: the installed version, then the check.
    QTimer::singleShot(0, lifetime_, [this] {
        const std::optional<Installed> installed = readInstalled_();
        // Without a version no check can run: the page goes straight to the error phase, and
        // checkNow() stays blocked.
        if (!installed || installed->version.empty()) {
            error_ = QStringLiteral("Could not read the installed Corvane version.");
            phase_ = Phase::error;
            refresh();
            return;
        }
        installedVersion_ = installed->version;
        std::int64_t build = 0;
        const std::string& text = installed->buildNumber;
        const auto [end, failure] = std::from_chars(text.data(), text.data() + text.size(), build);
        // The build must parse in full, or it becomes 0. "42" gives 42, while "42a" and "" give 0.
        // refresh() hides the build line when it is below 1.
        installedBuild_ = failure == std::errc() && end == text.data() + text.size() ? build : 0;
        refresh();
        // installedVersion_ was just set, so checkNow() passes its guard and starts the first
        // check.
        checkNow();
    });
}

AppUpdatesScreen::~AppUpdatesScreen() {
    // Coroutines test lifetime_ against null after each await, so clearing it here makes any later
    // result be dropped.
    delete lifetime_;  // no step applies its result to a page that is going
    lifetime_ = nullptr;
    service_->close();
}

AppUpdatesScreen* AppUpdatesScreen::create(ProviderContainer& container, ScreenHost& host) {
    // The default service gets the shared HTTP clients, the configured host, the default updates
    // folder and a desktop file opener.
    return new AppUpdatesScreen(
        container, host,
        std::make_unique<CorvaneUpdateService>(
            container.httpClients(), std::string(deployment::kServiceHost),
            CorvaneUpdateService::defaultUpdatesFolder(), std::make_shared<DesktopFileOpener>()));
}

void AppUpdatesScreen::checkNow() {
    // Ignored while a check or download runs, and before the installed version is known. refresh()
    // disables the button on the same conditions.
    if (phase_ == Phase::checking || phase_ == Phase::downloading || !installedVersion_) {
        return;
    }
    runCheck();
}

void AppUpdatesScreen::downloadAndInstall() {
    // A download needs a check result to name the release, and never starts twice.
    if (!check_ || phase_ == Phase::downloading) {
        return;
    }
    runDownload();
}

void AppUpdatesScreen::install() {
    runInstall();
}

QCoro::Task<> AppUpdatesScreen::runCheck() {
    // Clears the previous error, package and byte counts and shows the checking state before the
    // await.
    phase_ = Phase::checking;
    error_.reset();
    package_.reset();
    received_ = 0;
    total_ = 0;
    refresh();
    const QPointer<AppUpdatesScreen> self(this);
    QString failure;
    // The failure text is written into a local of this coroutine's frame, which lives until the
    // coroutine ends. Exceptions are turned into friendly text by app_updates::friendlyError.
    QCoro::Task<std::optional<CorvaneUpdateCheck>> checking = guarded(
        lifetime_, service_->check(installedBuild_, *installedVersion_),
        [&failure](const QString& text) { failure = text; },
        [](const std::exception&) { return app_updates::friendlyError(std::current_exception()); });
    std::optional<CorvaneUpdateCheck> check = co_await std::move(checking);
    if (!self || self->lifetime_ == nullptr) {
        co_return;
    }
    check_ = std::move(check);
    if (check_) {
        phase_ = check_->updateAvailable() ? Phase::updateAvailable : Phase::upToDate;
    } else {
        phase_ = Phase::error;
        error_ = failure;
    }
    // The release notes are rebuilt before refresh(), which decides from the same release whether
    // their card is visible.
    showChangelog();
    refresh();
}

QCoro::Task<> AppUpdatesScreen::runDownload() {
    phase_ = Phase::downloading;
    error_.reset();
    package_.reset();
    received_ = 0;
    // total_ starts at the release's declared size, so the progress line has a total before the
    // first report arrives.
    total_ = check_->release.sizeBytes;
    refresh();
    const QPointer<AppUpdatesScreen> self(this);
    QString failure;
    // Progress reports may arrive after the page or lifetime_ has gone, so each one checks both
    // before it writes.
    auto report = [self](std::int64_t received, std::int64_t total) {
        if (self && self->lifetime_ != nullptr) {
            self->received_ = received;
            self->total_ = total;
            self->refresh();
        }
    };
    QCoro::Task<std::optional<std::filesystem::path>> downloading = guarded(
        lifetime_, service_->downloadRelease(report, check_->release),
        [&failure](const QString& text) { failure = text; },
        [](const std::exception&) { return app_updates::friendlyError(std::current_exception()); });
    std::optional<std::filesystem::path> path = co_await std::move(downloading);
    if (!self || self->lifetime_ == nullptr) {
        co_return;
    }
    if (!path) {
        // A failed download goes back to updateAvailable, so the download button shows again with
        // the error under the status. The same text also appears as a host message.
        phase_ = Phase::updateAvailable;
        error_ = failure;
        refresh();
        host_.showMessage(failure);
        co_return;
    }
    package_ = std::move(path);
    phase_ = Phase::readyToInstall;
    refresh();
    // A downloaded package opens at once; the Open package button shown in readyToInstall lets the
    // user open it again.
    runInstall();
}

QCoro::Task<> AppUpdatesScreen::runInstall() {
    // Only a downloaded package can be opened.
    if (!package_) {
        co_return;
    }
    ScreenHost* host = &host_;
    // Only the host pointer is captured for the message, not the page; the opened result itself is
    // not used.
    QCoro::Task<bool> opening = guarded(
        lifetime_, service_->installLocalPackage(*package_),
        [host](const QString& text) { host->showMessage(text); },
        [](const std::exception&) { return app_updates::friendlyError(std::current_exception()); });
    co_await std::move(opening);
}

void AppUpdatesScreen::showChangelog() {
    // Removes and deletes every widget from the previous release before rebuilding.
    while (QLayoutItem* item = changelogLayout_->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    if (!check_ || check_->release.changelog.empty()) {
        return;
    }
    const QRgb ink = norrin::colors::kInkLight;
    auto* caption = textLabel(13, 500, norrin::colors::kMutedLight, "changelogCaption");
    // The caption tells new release notes apart from the notes of the release already installed.
    caption->setText(check_->updateAvailable() ? "What's new" : "Installed release notes");
    changelogLayout_->addWidget(caption);
    bool first = true;
    for (const auto& [group, entries] : app_updates::groupChangelog(check_->release.changelog)) {
        if (!first) {
            changelogLayout_->addSpacing(10);
        }
        first = false;
        auto* name = textLabel(15, 700, ink, "changelogGroup");
        name->setText(group);
        changelogLayout_->addWidget(name);
        for (const QString& entry : entries) {
            auto* line = textLabel(14, 400, ink, "changelogEntry");
            line->setTextFormat(Qt::RichText);
            // Each entry is HTML-escaped and shown as rich text after a coloured bullet; its
            // accessible name stays the plain entry.
            line->setText(QStringLiteral("<span style=\"color:#7C6FF0\">\u2022</span>&nbsp;") +
                          entry.toHtmlEscaped());
            line->setAccessibleName(entry);
            changelogLayout_->addWidget(line);
        }
    }
}

void AppUpdatesScreen::refresh() {
    installedValue_->setText(installedVersion_ ? "v" + qs(*installedVersion_)
                                               : QStringLiteral("-"));
    // A build of 0 means it could not be read, so the build line is hidden.
    installedDetail_->setText(installedBuild_ >= 1 ? "Build " + QString::number(installedBuild_)
                                                   : QString());
    installedDetail_->setVisible(installedBuild_ >= 1);

    const CorvaneRelease* release = check_ ? &check_->release : nullptr;
    QString caption;
    QString value;
    QString detail;
    switch (phase_) {
        case Phase::idle:
            caption = "Updates";
            value = "Tap Check now";
            break;
        case Phase::checking:
            caption = "Checking for updates";
            value = QString::fromUtf8("\u2026");
            break;
        case Phase::upToDate:
            caption = "Up to date";
            value = "No newer Corvane release for this device";
            if (release != nullptr) {
                detail = qs(release->label) + QString::fromUtf8(" \u00B7 ") +
                         app_updates::formatBytes(release->sizeBytes);
            }
            break;
        case Phase::updateAvailable:
            caption = "Update available";
            value = release != nullptr ? qs(release->label) : QStringLiteral("New version");
            detail = app_updates::formatBytes(release != nullptr ? release->sizeBytes : 0);
            break;
        case Phase::downloading: {
            const double fraction = app_updates::progressFraction(received_, total_);
            caption = "Downloading update";
            // The percentage is floored, so a fraction of 0.4567 shows "45%".
            value = QString::number(static_cast<int>(std::floor(fraction * 100))) + "%";
            // Before the service reports a total above 0, the detail line falls back to the
            // release's declared size.
            const std::int64_t shownTotal =
                total_ >= 1 ? total_ : (release != nullptr ? release->sizeBytes : 0);
            detail =
                app_updates::formatBytes(received_) + " / " + app_updates::formatBytes(shownTotal);
            progress_->setValue(static_cast<int>(std::lround(fraction * 1000)));
            break;
        }
        case Phase::readyToInstall:
            caption = "Package ready";
            value = release != nullptr ? qs(release->label) : QStringLiteral("Update downloaded");
            detail = "SHA-256 verified";
            break;
        case Phase::error:
            caption = "Could not check";
            value = error_.value_or(QStringLiteral("Unknown error"));
            break;
    }
    statusCaption_->setText(caption);
    statusValue_->setText(value);
    statusDetail_->setText(detail);
    statusDetail_->setVisible(!detail.isEmpty());
    // The error line shows only after a failed download returns to updateAvailable. In the error
    // phase the message is already the status value.
    const bool showError = phase_ == Phase::updateAvailable && error_.has_value();
    statusError_->setText(showError ? *error_ : QString());
    statusError_->setVisible(showError);
    statusLoader_->setVisible(phase_ == Phase::checking);
    progress_->setVisible(phase_ == Phase::downloading);
    download_->setVisible(phase_ == Phase::updateAvailable);
    cancel_->setVisible(phase_ == Phase::downloading);
    open_->setVisible(phase_ == Phase::readyToInstall);
    // The icon widget is rebuilt only on a phase change, not on every progress report.
    if (shownIconPhase_ != phase_) {
        shownIconPhase_ = phase_;
        QLayout* slot = statusIconSlot_->layout();
        while (QLayoutItem* item = slot->takeAt(0)) {
            delete item->widget();
            delete item;
        }
        if (const auto icon = statusIcon(phase_)) {
            slot->addWidget(norrin::settingsPastelIcon(icon->first, "AppUpdate_" + caption,
                                                       QColor::fromRgba(icon->second)));
        }
        statusIconSlot_->setVisible(statusIcon(phase_).has_value());
    }

    changelogCard_->setVisible(release != nullptr && !release->changelog.empty());
    digestCard_->setVisible(release != nullptr);
    if (release != nullptr) {
        // The digest itself is the same in every phase; only this sentence says whether it has
        // been checked yet.
        digestValue_->setText(phase_ == Phase::readyToInstall ? "Verified on this device"
                                                              : "Verified after download");
        // The text is replaced only when it differs, so frequent refreshes keep any selection and
        // avoid a relayout.
        if (digestText_->toPlainText() != qs(release->sha256)) {
            digestText_->setPlainText(qs(release->sha256));
        }
    }

    const bool checking = phase_ == Phase::checking;
    checkButton_->setText(checking ? QString::fromUtf8("Checking\u2026")
                                   : QStringLiteral("Check now"));
    checkButton_->setIcon(checking
                              ? QIcon()
                              : norrin::MaterialIcons::icon(
                                    "refresh", QColor::fromRgba(norrin::colors::kInkLight), 18));
    checkLoader_->setVisible(checking);
    // The same conditions checkNow() guards against, so the button is enabled only when a check
    // could start.
    checkButton_->setEnabled(!checking && phase_ != Phase::downloading &&
                             installedVersion_.has_value());
}

}  // namespace corvane
