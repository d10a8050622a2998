#pragma once

#include <QCoroTask>
#include <filesystem>
#include <string>

namespace corvane {

// How a request to open a file with its default application ended.
struct FileOpenOutcome {
    enum class Kind {
        opened,         // an application took the file
        noApplication,  // nothing is registered for the file's type
        failed,         // anything else; `message` says what
    };
    Kind kind = Kind::opened;
    std::string message;  // the opener's own words, for `failed`
};

// Hands a file to the desktop's default application for its type (an installer package, say).
class FileOpener {
  public:
    virtual ~FileOpener() = default;
    // Opens the file at `path` (absolute) and tells how it went; never throws.
    virtual QCoro::Task<FileOpenOutcome> open(std::filesystem::path path) = 0;
};

// The desktop's opener on Linux: `gio open`, or `xdg-open` where gio is missing, told apart by
// their exit status and messages. The path goes to the tool as one argument, never through a
// shell.
class DesktopFileOpener final : public FileOpener {
  public:
    QCoro::Task<FileOpenOutcome> open(std::filesystem::path path) override;
};

}  // namespace corvane
