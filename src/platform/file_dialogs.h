#pragma once

#include <QByteArray>
#include <QCoroTask>
#include <QString>
#include <QStringList>
#include <optional>

namespace corvane {

// A file the user picked, with its contents.
struct PickedFile {
    QString path;      // where the file is; it is only read, never changed
    QByteArray bytes;  // the whole file
};

// The file types offered when the user picks a code image.
inline const QStringList kImageFileExtensions = {"jpg", "jpeg", "png",  "bmp", "webp",
                                                 "gif", "tif",  "tiff", "apng"};

// The platform's file dialogs. Every operation completes with nothing when the user cancels.
class FileDialogs {
  public:
    virtual ~FileDialogs() = default;
    // Lets the user pick one image file (the "Images" filter of `kImageFileExtensions`) and reads
    // it.
    virtual QCoro::Task<std::optional<PickedFile>> openImageFile(QString title) = 0;
    // Lets the user pick one file with one of `extensions` (without dots) and reads it.
    virtual QCoro::Task<std::optional<PickedFile>> openFileWithBytes(QString title,
                                                                     QStringList extensions) = 0;
    // Lets the user choose where to save `bytes` (suggesting `suggestedName`, admitting only
    // `extensions`) and writes them there, replacing a file that is there, readable by the owner
    // only. Completes with the path written.
    virtual QCoro::Task<std::optional<QString>> saveBytes(QString title, QString suggestedName,
                                                          QStringList extensions,
                                                          QByteArray bytes) = 0;
};

}  // namespace corvane
