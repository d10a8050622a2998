/*
 * Implements the base Clipboard's write hooks over QGuiApplication's clipboard, and each hook does
 * nothing when no clipboard exists. Secret writes put the hint entry in the same QMimeData as the
 * text, while plain and empty writes only set text. Destruction triggers the pending clears.
 */
#include "platform/linux/system_clipboard.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

namespace corvane {

SystemClipboard::SystemClipboard(QObject* parent) : Clipboard(parent) {}

SystemClipboard::~SystemClipboard() {
    clearPendingNow();
}

QString SystemClipboard::text() const {
    const QClipboard* clipboard = QGuiApplication::clipboard();
    return clipboard != nullptr ? clipboard->text() : QString();
}

void SystemClipboard::writeSecretText(const QString& text) {
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (clipboard == nullptr) {
        return;
    }
    auto* data = new QMimeData;
    data->setText(text);
    // The hint sits beside the text, so pasting still yields ordinary text.
    data->setData(QString::fromLatin1(kSecretHintType), QByteArrayLiteral("secret"));
    clipboard->setMimeData(data);  // the clipboard takes ownership
}

void SystemClipboard::writePlainText(const QString& text) {
    if (QClipboard* clipboard = QGuiApplication::clipboard()) {
        clipboard->setText(text);
    }
}

void SystemClipboard::writeEmptyText() {
    if (QClipboard* clipboard = QGuiApplication::clipboard()) {
        clipboard->setText(QString());
    }
}

}  // namespace corvane
