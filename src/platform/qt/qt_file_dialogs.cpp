#include "platform/qt/qt_file_dialogs.h"

#include <QCoroFuture>
#include <QCoroSignal>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QSaveFile>
#include <QtConcurrent>

#include "core/error.h"

namespace corvane {
namespace {

// Runs `dialog` window-modally and completes with the chosen path, or nothing on cancel.
QCoro::Task<std::optional<QString>> chooseFile(QFileDialog* dialog) {
    QPointer<QFileDialog> guard(dialog);
    dialog->setAttribute(Qt::WA_DeleteOnClose, false);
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

QCoro::Task<std::optional<PickedFile>> readPicked(std::optional<QString> path) {
    if (!path) {
        co_return std::nullopt;
    }
    const QString file = *path;
    QFuture<QByteArray> reading = QtConcurrent::run([file] {
        QFile input(file);
        if (!input.open(QIODevice::ReadOnly)) {
            throw StateError("Cannot read " + file.toStdString());
        }
        return input.readAll();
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
    // QSaveFile writes "<path>.XXXX", flushes, fsyncs and renames over the target on commit.
    // Saved files hold vault data or recovery secrets: readable by their owner only.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) ||
        !file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner) ||
        file.write(bytes) != bytes.size() || !file.commit()) {
        throw StateError("Cannot write " + path.toStdString());
    }
}

QCoro::Task<std::optional<PickedFile>> QtFileDialogs::openImageFile(QString title) {
    auto* dialog = new QFileDialog(parent_, title);
    dialog->setFileMode(QFileDialog::ExistingFile);
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    dialog->setNameFilter(fileDialogFilter("Images", kImageFileExtensions));
    std::optional<QString> path = co_await chooseFile(dialog);
    std::optional<PickedFile> picked = co_await readPicked(std::move(path));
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
    std::optional<PickedFile> picked = co_await readPicked(std::move(path));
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
