/*
 * Merges two sources, Qt's application state and the watched window's own events, into one stream
 * of lifecycle notices. Both go through report, which keeps the last state and emits notice only
 * on a change, so a WindowDeactivate followed by ApplicationInactive gives a single inactive
 * notice.
 */
#include "app/app_lifecycle.h"

#include <QEvent>
#include <QGuiApplication>
#include <QWindowStateChangeEvent>

namespace corvane {

AppLifecycleWatcher::AppLifecycleWatcher(QWidget* window, QObject* parent)
    : AppLifecycleSource(parent), window_(window) {
    // The filter sees the window's events before the window handles them.
    window->installEventFilter(this);
    connect(qApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState s) {
        switch (s) {
            case Qt::ApplicationActive:
                report(AppLifecycleState::resumed);
                break;
            case Qt::ApplicationInactive:
                report(AppLifecycleState::inactive);
                break;
            case Qt::ApplicationHidden:
                report(AppLifecycleState::hidden);
                break;
            case Qt::ApplicationSuspended:
                report(AppLifecycleState::paused);
                break;
        }
    });
}

void AppLifecycleWatcher::report(AppLifecycleState state) {
    if (state == state_) {
        return;
    }
    state_ = state;
    emit notice(state);
}

bool AppLifecycleWatcher::eventFilter(QObject* watched, QEvent* event) {
    if (watched == window_) {
        switch (event->type()) {
            case QEvent::WindowDeactivate:
                report(AppLifecycleState::inactive);
                break;
            case QEvent::WindowActivate:
                report(AppLifecycleState::resumed);
                break;
            case QEvent::Hide:
                report(AppLifecycleState::hidden);
                break;
            case QEvent::WindowStateChange:
                // Restoring from minimised reports nothing here; resumed comes only from
                // activation.
                if (window_->isMinimized()) {
                    report(AppLifecycleState::hidden);
                }
                break;
            default:
                break;
        }
    }
    // The base returns false, so the window still receives every event it is shown.
    return QObject::eventFilter(watched, event);
}

}  // namespace corvane
