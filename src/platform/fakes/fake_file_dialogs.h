#pragma once

#include <QFile>
#include <QList>
#include <deque>

#include "core/error.h"
#include "platform/file_dialogs.h"

namespace corvane {

// File dialogs for tests: each call takes the next scripted answer (a path, or nothing for a
// cancel) and records what it was asked. Picked files are read from disk and saved bytes are
// written to disk, so flows run against real files.
class FakeFileDialogs final : public FileDialogs {
  public:
    // One recorded call.
    struct Call {
        QString operation;       // "openImageFile", "openFileWithBytes" or "saveBytes"
        QString title;           // the dialog's title
        QString suggestedName;   // saveBytes only
        QStringList extensions;  // the extension filter
    };

    // Queues the answer of the next dialog: a path, or std::nullopt for "cancelled".
    void answerNext(std::optional<QString> path) { answers_.push_back(std::move(path)); }
    // Every call so far, in order.
    const QList<Call>& calls() const { return calls_; }
    // Makes saveBytes hand back the chosen path without writing the file (true), as a picker
    // that only names a place does, or write it as the desktop dialog does (false, the default).
    void setSavesOnlyNamePlaces(bool onlyName) { savesOnlyNamePlaces_ = onlyName; }

    QCoro::Task<std::optional<PickedFile>> openImageFile(QString title) override {
        calls_.append({"openImageFile", title, {}, kImageFileExtensions});
        co_return read(nextAnswer());
    }
    QCoro::Task<std::optional<PickedFile>> openFileWithBytes(QString title,
                                                             QStringList extensions) override {
        calls_.append({"openFileWithBytes", title, {}, extensions});
        co_return read(nextAnswer());
    }
    QCoro::Task<std::optional<QString>> saveBytes(QString title, QString suggestedName,
                                                  QStringList extensions,
                                                  QByteArray bytes) override {
        calls_.append({"saveBytes", title, suggestedName, extensions});
        const std::optional<QString> path = nextAnswer();
        if (path && !savesOnlyNamePlaces_) {
            QFile file(*path);
            if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
                file.write(bytes) != bytes.size()) {
                throw StateError("Cannot write " + path->toStdString());
            }
        }
        co_return path;
    }

  private:
    std::optional<QString> nextAnswer() {
        std::optional<QString> answer;
        if (!answers_.empty()) {
            answer.swap(answers_.front());
            answers_.pop_front();
        }
        return answer;
    }
    static std::optional<PickedFile> read(const std::optional<QString>& path) {
        if (!path) {
            return std::nullopt;
        }
        QFile file(*path);
        if (!file.open(QIODevice::ReadOnly)) {
            throw StateError("Cannot read " + path->toStdString());
        }
        return PickedFile{*path, file.readAll()};
    }

    std::deque<std::optional<QString>> answers_;
    QList<Call> calls_;
    bool savesOnlyNamePlaces_ = false;
};

}  // namespace corvane
