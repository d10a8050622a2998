/*
 * Checks how DesktopFileOpener classifies an opener's result, by putting a scripted gio or
 * xdg-open alone on PATH for each case. The cases show that gio is judged by its exit status and
 * its error text, and xdg-open by its exit status alone. A recording script then shows how the
 * path is passed to the tool.
 */
#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include "await_task.h"
#include "platform/file_opener.h"

namespace corvane {
namespace {

// Puts a stand-in `gio` or `xdg-open` (a shell script with `body`) alone on PATH for a test.
class StandInTool {
  public:
    // PATH is saved, then replaced by the temporary folder alone so that only this script can be
    // found. The destructor restores the saved PATH.
    StandInTool(const QString& name, const QByteArray& body) : path_(qgetenv("PATH")) {
        QFile tool(folder_.filePath(name));
        tool.open(QIODevice::WriteOnly);
        tool.write("#!/bin/sh\n" + body + "\n");
        tool.close();
        tool.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        qputenv("PATH", folder_.path().toUtf8());
    }
    ~StandInTool() { qputenv("PATH", path_); }
    QString log() const { return folder_.filePath("arguments"); }

  private:
    QTemporaryDir folder_;
    QByteArray path_;
};

TEST(DesktopFileOpener, ToldApartByTheToolsStatusAndWords) {
    const struct {
        const char* tool;
        QByteArray body;
        FileOpenOutcome::Kind kind;
        std::string message;
    } cases[] = {
        {"gio", "exit 0", FileOpenOutcome::Kind::opened, ""},
        {"gio",
         "echo 'gio: file:///x.deb: No application is registered as handling this file' >&2; exit "
         "2",
         FileOpenOutcome::Kind::noApplication,
         "gio: file:///x.deb: No application is registered as handling this file"},
        {"gio", "echo 'gio: permission denied' >&2; exit 1", FileOpenOutcome::Kind::failed,
         "gio: permission denied"},
        {"xdg-open", "exit 3", FileOpenOutcome::Kind::noApplication,
         "The opener ended with status 3"},
        {"xdg-open", "exit 4", FileOpenOutcome::Kind::failed, "The opener ended with status 4"},
    };
    // With only xdg-open on PATH the opener still works, so xdg-open is used when gio cannot be
    // found. Its status 3 means no application, and status 4 is a failure whose message carries
    // the status number.
    for (const auto& c : cases) {
        const StandInTool tool(c.tool, c.body);
        const FileOpenOutcome outcome =
            test::awaitTask(DesktopFileOpener().open("/tmp/corvane-v1.4.0-amd64.deb"));
        EXPECT_EQ(outcome.kind, c.kind) << c.tool << ": " << c.body.toStdString();
        EXPECT_EQ(outcome.message, c.message) << c.tool << ": " << c.body.toStdString();
    }
    // The path reaches the tool as one argument, never through a shell.
    const StandInTool recorder("gio", "printf '%s|' \"$@\" > \"${0%/*}/arguments\"");
    test::awaitTask(DesktopFileOpener().open("/tmp/a b;$(rm -rf x).deb"));
    QFile log(recorder.log());
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    EXPECT_EQ(log.readAll(), "open|/tmp/a b;$(rm -rf x).deb|");
}

}  // namespace
}  // namespace corvane
