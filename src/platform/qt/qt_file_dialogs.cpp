#include "platform/qt/qt_file_dialogs.h"

#include <QCoroFuture>
#include <QCoroSignal>
#include <QFileDialog>
#include <QFileInfo>
#include <QScreen>
#include <QtConcurrent>

#include "core/error.h"
#include "core/user_files.h"

namespace corvane {
namespace {

// Plain desktop metrics for Qt's own dialog. It is used only where the desktop offers neither a
// portal nor a native dialog, and would otherwise take the program's style sheet, whose roomy
// buttons and fields are sized for the program's pages and leave the dialog cramped. A widget's
// own rules win over the application's, so these replace every property that sheet sets on the
// controls inside a file dialog.
constexpr const char* kPlainDialogSheet =
    "QPushButton { background: palette(button); color: palette(button-text);"
    " border: 1px solid palette(mid); border-radius: 4px; padding: 4px 14px; font-size: 13px;"
    " font-weight: 400; }\n"
    "QPushButton:hover { background: palette(midlight); }\n"
    "QPushButton:pressed { background: palette(dark); }\n"
    "QPushButton:disabled { background: palette(button); color: palette(mid); }\n"
    "QPushButton:focus { border: 1px solid palette(highlight); }\n"
    "QToolButton { background: transparent; border: 1px solid transparent; border-radius: 4px;"
    " padding: 2px; }\n"
    "QToolButton:hover { border: 1px solid palette(mid); }\n"
    "QToolButton:pressed { background: palette(midlight); }\n"
    "QLineEdit, QComboBox, QSpinBox { background: palette(base); color: palette(text);"
    " border: 1px solid palette(mid); border-radius: 4px; padding: 3px 6px; font-size: 13px; }\n"
    "QLineEdit:focus, QComboBox:focus, QSpinBox:focus { border: 1px solid palette(highlight);"
    " padding: 3px 6px; }\n"
    "QLineEdit:disabled { background: palette(window); }\n";

// The fallback dialog's size: wide enough for its name, size, type and date columns.
constexpr QSize kPlainDialogSize(900, 560);

// Runs `dialog` window-modally and completes with the chosen path, or nothing on cancel.
QCoro::Task<std::optional<QString>> chooseFile(QFileDialog* dialog) {
    QPointer<QFileDialog> guard(dialog);
    dialog->setAttribute(Qt::WA_DeleteOnClose, false);
    // Ignored by the portal and native dialogs, which draw no Qt widgets.
    dialog->setStyleSheet(QString::fromLatin1(kPlainDialogSheet));
    if (const QScreen* screen = dialog->screen()) {
        dialog->resize(kPlainDialogSize.boundedTo(screen->availableSize() * 9 / 10));
    }
    dialog->open();
    const int result = co_await qCoro(dialog, &QFileDialog::finished);
    if (guard.isNull()) {
        co_return std::nullopt;
    }
    const QStringList files = dialog->selectedFiles();
    dialog->deleteLater();
    std::optional<QString> chosen;
    if (result == QDialog::Accepted && !files.isEmpty()) {
        chosen = files.first();
    }
    co_return chosen;
}

QCoro::Task<std::optional<PickedFile>> readPicked(std::optional<QString> path, UserFileKind kind) {
    if (!path) {
        co_return std::nullopt;
    }
    const QString file = *path;
    QFuture<QByteArray> reading = QtConcurrent::run([file, kind] {
        const Bytes bytes = readUserFile(file.toStdString(), kind);
        return QByteArray(reinterpret_cast<const char*>(bytes.data()),
                          static_cast<qsizetype>(bytes.size()));
    });
    QByteArray bytes = co_await reading;
    std::optional<PickedFile> picked = PickedFile{file, std::move(bytes)};
    co_return picked;
}

}  // namespace

QString fileDialogFilter(const QString& name, const QStringList& extensions) {
    QStringList patterns;
    for (const QString& extension : extensions) {
        patterns.append("*." + extension);
    }
    return name + " (" + patterns.join(' ') + ")";
}

void writeFileReplacing(const QString& path, const QByteArray& bytes) {
    // Saved files hold vault data or recovery secrets: owner-only from the moment they exist.
    writeUserFile(path.toStdString(),
                  ByteView(reinterpret_cast<const std::uint8_t*>(bytes.constData()),
                           static_cast<std::size_t>(bytes.size())));
}

QCoro::Task<std::optional<PickedFile>> QtFileDialogs::openImageFile(QString title) {
    auto* dialog = new QFileDialog(parent_, title);
    dialog->setFileMode(QFileDialog::ExistingFile);
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    dialog->setNameFilter(fileDialogFilter("Images", kImageFileExtensions));
    std::optional<QString> path = co_await chooseFile(dialog);
    std::optional<PickedFile> picked = co_await readPicked(std::move(path), UserFileKind::image);
    co_return picked;
}

QCoro::Task<std::optional<PickedFile>> QtFileDialogs::openFileWithBytes(QString title,
                                                                        QStringList extensions) {
    auto* dialog = new QFileDialog(parent_, title);
    dialog->setFileMode(QFileDialog::ExistingFile);
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    if (!extensions.isEmpty()) {
        dialog->setNameFilter(fileDialogFilter(extensions.first().toUpper(), extensions));
    }
    std::optional<QString> path = co_await chooseFile(dialog);
    std::optional<PickedFile> picked =
        co_await readPicked(std::move(path), UserFileKind::vaultData);
    co_return picked;
}

QCoro::Task<std::optional<QString>> QtFileDialogs::saveBytes(QString title, QString suggestedName,
                                                             QStringList extensions,
                                                             QByteArray bytes) {
    auto* dialog = new QFileDialog(parent_, title);
    dialog->setFileMode(QFileDialog::AnyFile);
    dialog->setAcceptMode(QFileDialog::AcceptSave);
    dialog->selectFile(suggestedName);
    if (!extensions.isEmpty()) {
        dialog->setNameFilter(fileDialogFilter(extensions.first().toUpper(), extensions));
        dialog->setDefaultSuffix(extensions.first());
    }
    // Plain statements around each co_await: GCC 12 mishandles temporaries inside larger
    // co_await expressions.
    std::optional<QString> path = co_await chooseFile(dialog);
    if (!path) {
        co_return std::nullopt;
    }
    QFuture<void> writing =
        QtConcurrent::run([target = *path, bytes] { writeFileReplacing(target, bytes); });
    co_await writing;
    co_return path;
}

}  // namespace corvane
