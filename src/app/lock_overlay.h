#pragma once

#include <QWidget>

class QLabel;
class QPushButton;

namespace corvane {

// The opaque screen that hides every page while the app is locked: a panel with the lock badge,
// "Corvane is locked", a line of explanation and the "Unlock" button. It fills the window and
// takes every click and key, so nothing below it can be reached.
class LockOverlay : public QWidget {
    Q_OBJECT
  public:
    // An overlay (hidden until shown by its owner).
    explicit LockOverlay(QWidget* parent = nullptr);
    // The line shown when the device cannot authenticate anybody.
    static constexpr const char* kNoDeviceAuthentication =
        "Device authentication is not available: close and reopen Corvane to unlock it.";

    QPushButton* unlockButton() const { return unlock_; }
    // Shows or hides the line that says how to get past a lock nobody can unlock.
    void setDeviceAuthenticationMissing(bool missing);
    // The line about missing device authentication (hidden unless it applies).
    QLabel* missingAuthenticationLine() const { return missing_; }

  signals:
    // "Unlock" was pressed.
    void unlockRequested();

  protected:
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void showEvent(QShowEvent* event) override;

  private:
    QPushButton* unlock_;  // the one action
    QLabel* missing_;
};

}  // namespace corvane
