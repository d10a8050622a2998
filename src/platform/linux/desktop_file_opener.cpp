/*
 * Opens a file with the desktop's default application by running gio open, or xdg-open when gio is
 * not found, as a child process awaited through QCoro. The tool's exit status and error output are
 * mapped onto a FileOpenOutcome.
 */
#include <QCoroProcess>
#include <QProcess>
#include <QStandardPaths>

#include "platform/file_opener.h"

namespace corvane {
namespace {

// What the tool wrote to its error stream, trimmed, or its exit status when it wrote nothing.
std::string failureText(QProcess& process) {
    const QString said = QString::fromLocal8Bit(process.readAllStandardError()).trimmed();
    if (!said.isEmpty()) {
        return said.toStdString();
    }
    // For example, an exit code of 4 with empty error output gives "The opener ended with status
    // 4".
    return "The opener ended with status " + std::to_string(process.exitCode());
}

}  // namespace

QCoro::Task<FileOpenOutcome> DesktopFileOpener::open(std::filesystem::path path) {
    const QString gio = QStandardPaths::findExecutable(QStringLiteral("gio"));
    const QString xdgOpen = QStandardPaths::findExecutable(QStringLiteral("xdg-open"));
    if (gio.isEmpty() && xdgOpen.isEmpty()) {
        co_return FileOpenOutcome{FileOpenOutcome::Kind::failed,
                                  "Neither gio nor xdg-open is available to open files"};
    }
    const QString file = QString::fromStdString(std::filesystem::absolute(path).string());
    QProcess process;
    // Keeping the error stream apart lets failureText read only what the tool wrote there.
    process.setProcessChannelMode(QProcess::SeparateChannels);
    const QString program = gio.isEmpty() ? xdgOpen : gio;
    const QStringList arguments =
        gio.isEmpty() ? QStringList{file} : QStringList{QStringLiteral("open"), file};
    auto running = qCoro(process);
    // Named tasks: temporaries inside a co_await expression are destroyed twice by g++ 12.
    QCoro::Task<bool> starting = running.start(program, arguments);
    const bool started = co_await std::move(starting);
    if (!started) {
        co_return FileOpenOutcome{FileOpenOutcome::Kind::failed,
                                  "Cannot start " + program.toStdString()};
    }
    // Waits at most 60 seconds; a tool still running after that is killed and reported as failed.
    QCoro::Task<bool> finishing = running.waitForFinished(std::chrono::seconds(60));
    co_await std::move(finishing);
    if (process.state() != QProcess::NotRunning) {
        process.kill();
        co_return FileOpenOutcome{FileOpenOutcome::Kind::failed, "The opener did not finish"};
    }
    // A crash counts as failure even when its exit code reads 0.
    if (process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0) {
        co_return FileOpenOutcome{};
    }
    const std::string message = failureText(process);
    // gio says so in words; xdg-open's status 3 means no tool or application could open it.
    const bool noApplication =
        gio.isEmpty() ? process.exitCode() == 3
                      : message.find("No application is registered") != std::string::npos;
    if (noApplication) {
        co_return FileOpenOutcome{FileOpenOutcome::Kind::noApplication, message};
    }
    co_return FileOpenOutcome{FileOpenOutcome::Kind::failed, message};
}

}  // namespace corvane
