#include "app/app_window.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QTimer>

namespace corvane {

AppWindow::AppWindow(QWidget* parent) : QWidget(parent) {
    setObjectName("appWindow");
    QCoreApplication::instance()->installEventFilter(this);
}

void AppWindow::setNavigator(QWidget* navigator) {
    navigator->setParent(this);
    navigator_ = navigator;
    navigator->lower();
    layoutLayers();
    navigator->show();
}

void AppWindow::addOverlay(QWidget* overlay) {
    overlay->setParent(this);
    overlays_.append(overlay);
    layoutLayers();
    overlay->raise();
}

void AppWindow::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    layoutLayers();
}

void AppWindow::closeEvent(QCloseEvent* event) {
    emit closing();
    QWidget::closeEvent(event);
}

bool AppWindow::eventFilter(QObject* watched, QEvent* event) {
    // The first paint of any widget in this window starts the first frame, which is flushed
    // before the event loop's next turn: that is when the notice goes out.
    if (watchingFirstFrame_ && event->type() == QEvent::Paint && watched->isWidgetType() &&
        static_cast<QWidget*>(watched)->window() == this) {
        watchingFirstFrame_ = false;
        QCoreApplication::instance()->removeEventFilter(this);
        QTimer::singleShot(0, this, &AppWindow::firstFrameShown);
    }
    return QWidget::eventFilter(watched, event);
}

void AppWindow::layoutLayers() {
    const QRect area = rect();
    if (navigator_) {
        navigator_->setGeometry(area);
    }
    for (const QPointer<QWidget>& overlay : overlays_) {
        if (overlay) {
            overlay->setGeometry(area);
        }
    }
}

}  // namespace corvane
