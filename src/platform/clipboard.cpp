/*
 * Copies secret text and keeps each copy's text with its own single-shot timer in pending_.
 * Whichever runs first, that timer or clearPendingNow, removes the entry and clears the clipboard
 * only if it still holds that text.
 */
#include "platform/clipboard.h"

#include <QTimer>

namespace corvane {

Clipboard::Clipboard(QObject* parent) : QObject(parent) {}

Clipboard::~Clipboard() = default;

void Clipboard::copySecret(const QString& text, std::chrono::milliseconds clearAfter) {
    writeSecretText(text);
    auto* timer = new QTimer(this);
    timer->setSingleShot(true);
    timer->setInterval(std::max(clearAfter, std::chrono::milliseconds{0}));
    pending_.append({text, timer});
    connect(timer, &QTimer::timeout, this, [this, timer] {
        // Entries are found by their timer, not their index, because earlier entries may already
        // have been taken out, which shifts the indexes.
        for (qsizetype i = 0; i < pending_.size(); ++i) {
            if (pending_.at(i).timer == timer) {
                const QString copied = pending_.takeAt(i).text;
                clearIfStillHolding(copied);
                break;
            }
        }
        timer->deleteLater();
    });
    timer->start();
}

void Clipboard::clearPendingNow() {
    const QList<Pending> pending = std::exchange(pending_, {});
    for (const Pending& entry : pending) {
        entry.timer->stop();
        entry.timer->deleteLater();
        clearIfStillHolding(entry.text);
    }
}

void Clipboard::clearIfStillHolding(const QString& copied) {
    if (!copied.isEmpty() && text() == copied) {
        writeEmptyText();
        emit cleared();
    }
}

}  // namespace corvane
