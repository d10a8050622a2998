#pragma once

#include <QPointer>
#include <QWidget>

#include "platform/file_dialogs.h"

namespace corvane {

// File dialogs on Qt's QFileDialog, opened window-modal and awaited (no nested event loop).
// Files are read and written in a worker; saving goes through a temporary file and a rename.
class QtFileDialogs final : public FileDialogs {
  public:
    // Dialogs open above `parent` (may be null).
    explicit QtFileDialogs(QWidget* parent = nullptr) : parent_(parent) {}
    // Changes the window the dialogs open above.
    void setParentWidget(QWidget* parent) { parent_ = parent; }

    QCoro::Task<std::optional<PickedFile>> openImageFile(QString title) override;
    QCoro::Task<std::optional<PickedFile>> openFileWithBytes(QString title,
                                                             QStringList extensions) override;
    QCoro::Task<std::optional<QString>> saveBytes(QString title, QString suggestedName,
                                                  QStringList extensions,
                                                  QByteArray bytes) override;

  private:
    QPointer<QWidget> parent_;
};

// The filter line of a dialog: "<name> (*.a *.b)".
QString fileDialogFilter(const QString& name, const QStringList& extensions);
// Writes `bytes` to `path` through "<path>.tmp", a flush, fsync and rename, readable and writable
// by the owner only; throws StateError.
void writeFileReplacing(const QString& path, const QByteArray& bytes);

}  // namespace corvane
