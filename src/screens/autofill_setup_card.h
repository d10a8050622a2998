#pragma once

#include <QWidget>

namespace corvane {

// The platform autofill setup card of mobile builds. On the desktop there is no autofill service
// to set up: the card takes no space, draws nothing and has no controls. It still refreshes its
// (always negative) availability at start and whenever the application returns to the
// foreground, as the mobile card does.
class AndroidAutofillSetupCard : public QWidget {
    Q_OBJECT
  public:
    // A card listening for the application's return to the foreground.
    explicit AndroidAutofillSetupCard(QWidget* parent = nullptr);
    // True when the platform offers an autofill service to set up (never on the desktop).
    bool isAvailable() const { return available_; }
    // How many times the availability was refreshed.
    int refreshCount() const { return refreshes_; }
    QSize sizeHint() const override { return {0, 0}; }

  private:
    void refresh();

    bool available_ = false;
    int refreshes_ = 0;
};

}  // namespace corvane
