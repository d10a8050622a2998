#include "app/app_window.h"

#include <QCloseEvent>

namespace corvane {

AppWindow::AppWindow(QWidget* parent) : QWidget(parent) { setObjectName("appWindow"); }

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
