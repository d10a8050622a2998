#pragma once

#include <QPointer>

#include "screens/screen_host.h"

namespace corvane {

class Navigator;
class SnackMessenger;

// The frame's side of the screens: pages go on the root navigator, messages to the bottom of the
// window. The home screen hands it to the pages it opens ("Passwords", "Settings").
class NavigatorScreenHost final : public ScreenHost {
  public:
    // A host over `navigator` and `messenger` (either may go away first; calls are then dropped).
    NavigatorScreenHost(Navigator* navigator, SnackMessenger* messenger);
    void push(QWidget* page) override;
    void pop(QWidget* page) override;
    void showMessage(const QString& text) override;

  private:
    QPointer<Navigator> navigator_;
    QPointer<SnackMessenger> messenger_;
};

}  // namespace corvane
