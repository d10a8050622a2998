#pragma once

#include <QPointer>

#include "platform/app_lifecycle_source.h"
#include "screens/screen_host.h"

namespace corvane {

class AppLifecycleSource;
class Navigator;
class SnackMessenger;

// The frame's side of the screens: pages go on the root navigator, messages to the bottom of the
// window, lifecycle notices come from the window. The frame hands it to the pages the home
// screen opens ("Passwords", "Settings", "Add account").
class NavigatorScreenHost final : public ScreenHost {
  public:
    // A host over `navigator`, `messenger` and the window's `lifecycle` notices (any may go
    // away first; calls are then dropped).
    NavigatorScreenHost(Navigator* navigator, SnackMessenger* messenger,
                        AppLifecycleSource* lifecycle = nullptr);
    void push(QWidget* page) override;
    void pop(QWidget* page) override;
    void showMessage(const QString& text) override;
    AppLifecycleSource* lifecycle() const override;

  private:
    QPointer<Navigator> navigator_;
    QPointer<SnackMessenger> messenger_;
    QPointer<AppLifecycleSource> lifecycle_;
};

}  // namespace corvane
