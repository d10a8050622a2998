#pragma once

#include <QPointer>
#include <QWidget>
#include <functional>

#include "core/auth_account.h"

class QLabel;
class QStackedWidget;
class QToolButton;

namespace corvane {

class ProviderContainer;
class ScanJewelDock;
class VaultList;

// The first page: the vault's accounts as cards with live codes, the search, and the ways to
// the other pages. It reads the accounts, settings and code reveal of the state container, and
// only after its first frame is painted, so start-up never waits for the vault.
class HomeScreen : public QWidget {
    Q_OBJECT
  public:
    // The pages this screen opens. A missing opener leaves its button disabled, so later pages
    // plug in without changes here.
    struct Routes {
        std::function<void()> addAccount;                     // "Add account", empty state
        std::function<void()> passwords;                      // "Passwords"
        std::function<void()> settings;                       // "Settings"
        std::function<void(const AuthAccount&)> editAccount;  // a card's "Edit"
        std::function<void()> scanSignIn;                     // the scan dock
        std::function<void()> prewarmCamera;                  // at start and before each scan
    };

    // A home screen over `container` (which outlives it).
    explicit HomeScreen(ProviderContainer& container, Routes routes = {},
                        QWidget* parent = nullptr);
    ~HomeScreen() override;

    // Replaces the openers (buttons follow at once).
    void setRoutes(Routes routes);
    // Starts reading the providers now instead of after the first frame (tests, gallery).
    void attach();
    // The vault list (exists once accounts were shown).
    VaultList* vaultList() const { return list_; }
    ScanJewelDock* scanDock() const { return dock_; }
    // The body's current page: "loading", "error", "empty" or "list".
    QString bodyState() const;
    // Number of selection haptics played (desktop has none; kept for tests).
    int selectionHaptics() const { return haptics_; }

  signals:
    // A bottom-of-window message ("Code copied · …").
    void message(const QString& text);
    // Sent once, after the first frame that showed the accounts (or the empty vault, or the
    // vault's error) instead of the loader.
    void contentShown();

  protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    // Tab and Backtab: the scan dock, at the bottom of the page, comes last.
    bool focusNextPrevChild(bool next) override;

  private:
    // Moves the scan dock behind the page's other widgets in the focus chain (pages and cards
    // made after it join the chain behind it).
    void keepDockLastInTabOrder();
    void showAccounts();
    // Makes `page` the body's current page.
    void showPage(QWidget* page);
    // Asks for a frame that paints this screen's body (and so runs the hooks that wait for the
    // next painted frame), without painting the header again where it can.
    void updateBody();
    void updateRouteButtons();
    void placeDock();
    QWidget* buildTopBar();
    // The page telling why the vault could not be opened (fills errorText_).
    QWidget* buildErrorPage();
    QWidget* buildEmptyState();

    ProviderContainer& container_;
    Routes routes_;
    bool attached_ = false;
    bool cameraPrewarmDue_ = false;  // the camera list is read after the next frame
    bool contentShownDue_ = false;   // contentShown goes out after the next frame
    bool contentShownSent_ = false;
    int haptics_ = 0;
    QStackedWidget* body_;
    QWidget* loadingPage_;
    QLabel* errorText_ = nullptr;
    QWidget* errorPage_ = nullptr;  // made on the first error
    QWidget* emptyPage_ = nullptr;  // made on the first empty vault
    VaultList* list_ = nullptr;
    ScanJewelDock* dock_;
    QWidget* dockFade_;
    QToolButton* addButton_;
    QToolButton* passwordsButton_;
    QToolButton* settingsButton_;
    QList<QWidget*> addAccountActions_;  // the empty state's button and steps
};

}  // namespace corvane
