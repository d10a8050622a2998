#pragma once

#include <QAction>
#include <QMenu>
#include <QPushButton>
#include <QTest>
#include <QToolButton>
#include <memory>

#include "norrin_ui/norrin_dialog.h"
#include "norrin_ui/settings_list_tile.h"
#include "platform/fakes/fake_clipboard.h"
#include "platform/fakes/fake_device_authenticator.h"
#include "platform/fakes/fake_file_dialogs.h"
#include "state/logins_notifier.h"
#include "state/settings_notifier.h"
#include "test_host.h"
#include "vault_factory.h"
#include "vault_fixture.h"

namespace corvane::test {

// A state container over the real vault in a temporary folder, with a fake clipboard and fake
// file dialogs that read and write real files, and a window to show screens in.
class ScreenFixture {
  public:
    ScreenFixture() = default;
    ScreenFixture(const ScreenFixture&) = delete;
    ScreenFixture& operator=(const ScreenFixture&) = delete;
    // Lets the store calls still under way finish before the container goes.
    ~ScreenFixture() { vault.settle(); }

    // The container, created on first use.
    ProviderContainer& container() {
        if (!container_) {
            PlatformServices services;
            services.clock = vault.time;
            services.scheduler = vault.time;
            services.secureStore = vault.deferringStore();
            services.clipboard = clipboard;
            services.fileDialogs = dialogs;
            services.deviceAuthenticator = std::make_shared<FakeDeviceAuthenticator>();
            services.vaultFactory =
                test::vaultFactory(vault.vaultFile, vault.store, vaultCannotOpen);
            container_ = std::make_unique<ProviderContainer>(std::move(services));
        }
        return *container_;
    }
    // Waits until the logins have loaded (or failed).
    bool loginsSettled() {
        LoginsNotifier& logins = container().loginsProvider();
        return QTest::qWaitFor([&] { return !logins.value().isLoading(); }, 5000);
    }
    // Waits until the stored settings have been read.
    bool settingsLoaded() {
        SettingsNotifier& settings = container().settingsProvider();
        return QTest::qWaitFor([&] { return settings.loadFinished(); }, 5000);
    }

    VaultFixture vault;
    std::shared_ptr<FakeClipboard> clipboard = std::make_shared<FakeClipboard>();
    std::shared_ptr<FakeFileDialogs> dialogs = std::make_shared<FakeFileDialogs>();
    bool vaultCannotOpen = false;  // set before the first use of the container
    TestHost host;

  private:
    std::unique_ptr<ProviderContainer> container_;
};

// The open kit dialog in `window`, or nullptr.
inline norrin::NorrinDialog* openDialog(QWidget& window) {
    for (norrin::NorrinDialog* dialog : window.findChildren<norrin::NorrinDialog*>()) {
        if (dialog->isVisible()) {
            return dialog;
        }
    }
    return nullptr;
}

// Waits for a dialog and presses its button `text`.
inline bool pressDialogButton(QWidget& window, const QString& text) {
    if (!QTest::qWaitFor([&] { return openDialog(window) != nullptr; }, 2000)) {
        return false;
    }
    for (QPushButton* button : openDialog(window)->findChildren<QPushButton*>()) {
        if (button->text() == text) {
            QTest::mouseClick(button, Qt::LeftButton);
            return true;
        }
    }
    return false;
}

// The titles of the rows of `type` under `root` that carry `objectName`, top to bottom.
inline QStringList tileTitles(QWidget* root, const QString& objectName) {
    QList<norrin::SettingsListTile*> tiles;
    for (norrin::SettingsListTile* tile : root->findChildren<norrin::SettingsListTile*>()) {
        if (tile->objectName() == objectName && tile->isVisibleTo(root)) {
            tiles.append(tile);
        }
    }
    std::sort(tiles.begin(), tiles.end(), [root](QWidget* a, QWidget* b) {
        return a->mapTo(root, QPoint()).y() < b->mapTo(root, QPoint()).y();
    });
    QStringList titles;
    for (norrin::SettingsListTile* tile : tiles) {
        titles.append(tile->title());
    }
    return titles;
}

}  // namespace corvane::test
