/*
 * Shows queued texts one at a time in a label parented to the window, centred near its bottom
 * edge. showSnack enqueues on a later turn of the event loop. A single-shot timer hides each
 * message after displayMs_ and then shows the next. An event filter on the window places the label
 * again when the window is resized while a message is up.
 */
#include "app/snack_messenger.h"

#include <QEvent>

namespace corvane {

SnackMessenger::SnackMessenger(QWidget* window, QObject* parent)
    : QObject(parent), window_(window) {
    bar_ = new QLabel(window);
    bar_->setObjectName("snackMessage");
    bar_->setAccessibleName("Message");
    bar_->setWordWrap(true);
    // Being transparent to the mouse lets clicks on the bar reach the widgets beneath it.
    bar_->setAttribute(Qt::WA_TransparentForMouseEvents);  // its look: the application's sheet
    bar_->hide();
    hideTimer_.setSingleShot(true);
    connect(&hideTimer_, &QTimer::timeout, this, [this] {
        if (bar_ != nullptr) {
            bar_->hide();
        }
        showNext();
    });
    window->installEventFilter(this);
}

void SnackMessenger::showSnack(const QString& text) {
    // After the current frame: the event loop runs this once the present work is done.
    QTimer::singleShot(0, this, [this, text] {
        if (window_.isNull()) {
            return;
        }
        queue_.enqueue(text);
        // While a message is on screen the timer is running, so a new text only waits; the timeout
        // handler shows it.
        if (!hideTimer_.isActive()) {
            showNext();
        }
    });
}

QString SnackMessenger::currentText() const {
    return (bar_ != nullptr && bar_->isVisible()) ? bar_->text() : QString();
}

void SnackMessenger::showNext() {
    if (queue_.isEmpty() || window_.isNull()) {
        return;
    }
    const QString text = queue_.dequeue();
    bar_->setText(text);
    placeBar();
    bar_->show();
    bar_->raise();
    hideTimer_.start(displayMs_);
    emit messageShown(text);
}

void SnackMessenger::placeBar() {
    if (window_.isNull()) {
        return;
    }
    const int margin = 16;
    // A window 400 wide gives 400 - 32 = 368; one 1000 wide is capped at 560. A window narrower
    // than 32 goes negative and is clamped to 0 below.
    const int width = std::min(window_->width() - 2 * margin, 560);
    bar_->setFixedWidth(std::max(width, 0));
    bar_->adjustSize();
    // Centred horizontally, with the bar's bottom edge 16 above the window's bottom edge.
    bar_->move((window_->width() - bar_->width()) / 2, window_->height() - bar_->height() - margin);
}

bool SnackMessenger::eventFilter(QObject* watched, QEvent* event) {
    if (watched == window_ && event->type() == QEvent::Resize && bar_->isVisible()) {
        placeBar();
    }
    // Passes the base result on, so the resize still reaches the window.
    return QObject::eventFilter(watched, event);
}

}  // namespace corvane
