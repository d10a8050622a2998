#pragma once

#include <QObject>
#include <QPointer>
#include <QWidget>

#include "platform/app_lifecycle_source.h"

namespace corvane {

// Turns the window's activation and visibility into lifecycle notices: losing focus is
// "inactive", being minimised or hidden is "hidden", coming back to the front is "resumed".
// Repeated identical notices are not sent twice in a row.
class AppLifecycleWatcher : public AppLifecycleSource {
    Q_OBJECT
  public:
    // Watches `window` and the application state.
    explicit AppLifecycleWatcher(QWidget* window, QObject* parent = nullptr);
    // The last notice sent (resumed at start).
    AppLifecycleState state() const { return state_; }
    // Sends a notice as if the platform had reported it (used by the window and by tests).
    void report(AppLifecycleState state);

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    QPointer<QWidget> window_;
    AppLifecycleState state_ = AppLifecycleState::resumed;
};

}  // namespace corvane
