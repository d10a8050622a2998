/*
 * Drives the real Qt file dialogs by starting a coroutine task, finding the dialog it opened under
 * the fixture window, filling in or dismissing that dialog, then waiting for the task's result.
 * The tests check that saving writes the given bytes, that opening reads the picked file without
 * moving it, and that a cancel yields an empty optional. A separate test covers the file-replacing
 * writer's truncation, permissions and failure. The last test checks that the scripted fake
 * returns its queued answers in order and records each call.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QCoroTask>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>

#include "platform/fakes/fake_file_dialogs.h"
#include "platform/qt/qt_file_dialogs.h"

namespace corvane {
namespace {

// Waits for the dialog the code under test opened above `parent`.
QFileDialog* openDialog(QWidget& parent) {
    // Polls for up to two seconds while pumping events. On time-out the result may be null or a
    // dialog that is not yet visible, so callers assert on it.
    QFileDialog* dialog = nullptr;
    (void)QTest::qWaitFor(
        [&] {
            dialog = parent.findChild<QFileDialog*>();
            return dialog != nullptr && dialog->isVisible();
        },
        2000);
    return dialog;
}

template <typename T>
T finish(QCoro::Task<T>& task) {
    (void)QTest::qWaitFor([&] { return task.isReady(); }, 5000);
    // The wait above runs the event loop so the task can finish; waitFor then hands back its
    // value.
    return QCoro::waitFor(task);
}

class QtFileDialogsTest : public ::testing::Test {
  protected:
    // Declared before dialogs, so the window exists when dialogs is built around it and is
    // destroyed after it.
    QWidget window;
    QtFileDialogs dialogs{&window};
    // Each test gets its own temporary folder, which is removed when the fixture ends.
    QTemporaryDir folder;
};

TEST_F(QtFileDialogsTest, SaveWritesTheBytesWhereTheUserChose) {
    const QString path = folder.filePath("corvane-backup.cvx");
    auto task = dialogs.saveBytes("Save encrypted Corvane export", "corvane-backup.cvx", {"cvx"},
                                  QByteArray("CVX2sealed"));
    QFileDialog* dialog = openDialog(window);
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->windowTitle(), "Save encrypted Corvane export");
    // The single extension becomes one filter, labelled in capitals.
    EXPECT_EQ(dialog->nameFilters(), QStringList{"CVX (*.cvx)"});
    // The full path inside the temporary folder is selected so the written file can be read back.
    dialog->selectFile(path);
    static_cast<QDialog*>(dialog)->accept();  // QFileDialog's own accept is protected
    EXPECT_EQ(finish(task), std::optional<QString>(path));
    QFile written(path);
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    EXPECT_EQ(written.readAll(), QByteArray("CVX2sealed"));
}

TEST(WriteFileReplacing, ReplacesALongerFileCompletely) {
    QTemporaryDir folder;
    const QString path = folder.filePath("out.cvx");
    {
        QFile old(path);
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        // The old content is longer than the new, so any leftover tail would show up in the
        // read-back.
        old.write("an older, longer file that must be replaced completely");
    }
    writeFileReplacing(path, "new");
    QFile written(path);
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    EXPECT_EQ(written.readAll(), QByteArray("new"));
    // Owner-only, whatever the file it replaced allowed.
    EXPECT_EQ(written.permissions() & ~(QFileDevice::ReadUser | QFileDevice::WriteUser),
              QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    // The parent folders do not exist, so the write cannot start and must throw StateError.
    EXPECT_THROW(writeFileReplacing(folder.filePath("missing/folder/x"), "y"), StateError);
}

TEST_F(QtFileDialogsTest, CancelledDialogsGiveNothing) {
    auto open = dialogs.openImageFile("Choose code image");
    QFileDialog* dialog = openDialog(window);
    ASSERT_NE(dialog, nullptr);
    // Only the first filter is checked; the dialog may list more filters after it.
    EXPECT_EQ(dialog->nameFilters().first(),
              "Images (*.jpg *.jpeg *.png *.bmp *.webp *.gif *.tif *.tiff *.apng)");
    // reject() is public, unlike accept(), so no cast is needed.
    dialog->reject();
    EXPECT_FALSE(finish(open).has_value());
}

TEST_F(QtFileDialogsTest, OpenReadsThePickedFileAndLeavesItInPlace) {
    const QString path = folder.filePath("code.png");
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("not really a png");
    }
    auto open = dialogs.openImageFile("Choose code image");
    QFileDialog* dialog = openDialog(window);
    ASSERT_NE(dialog, nullptr);
    dialog->selectFile(path);
    static_cast<QDialog*>(dialog)->accept();  // QFileDialog's own accept is protected
    const std::optional<PickedFile> picked = finish(open);
    ASSERT_TRUE(picked.has_value());
    EXPECT_EQ(picked->bytes, QByteArray("not really a png"));
    // Opening must only read, so the picked file is still where it was.
    EXPECT_TRUE(QFile::exists(path));
}

TEST_F(QtFileDialogsTest, QtsOwnDialogKeepsPlainMetricsUnderTheProgramsStyleSheet) {
    // A program-wide sheet as roomy as the program's own, set for this test only.
    const QString before = qApp->styleSheet();
    // The padding and font sizes are large enough that any widget picking up this sheet would be
    // well over twice its plain height.
    qApp->setStyleSheet(
        "QPushButton { padding: 40px 60px; font-size: 30px; border-radius: 16px; }"
        " QLineEdit, QComboBox { padding: 30px; font-size: 30px; }");
    // These two widgets live under the window, so they take the sheet and provide the styled
    // heights to compare against.
    QPushButton programButton("Cancel", &window);
    QLineEdit programField(&window);
    auto open = dialogs.openFileWithBytes("Choose export file", {"cvx"});
    QFileDialog* dialog = openDialog(window);
    ASSERT_NE(dialog, nullptr);
    const auto buttons = dialog->findChildren<QPushButton*>();
    const auto fields = dialog->findChildren<QLineEdit*>();
    ASSERT_FALSE(buttons.isEmpty());
    ASSERT_FALSE(fields.isEmpty());
    for (QPushButton* button : buttons) {
        SCOPED_TRACE(button->text().toStdString());
        // Half the styled height is the limit, and a button that took the sheet would exceed it.
        EXPECT_LT(button->sizeHint().height(), programButton.sizeHint().height() / 2);
    }
    for (QLineEdit* field : fields) {
        EXPECT_LT(field->sizeHint().height(), programField.sizeHint().height() / 2);
    }
    // Opened large, yet within the screen.
    const QSize available = dialog->screen()->availableSize();
    // The dialog must be at least half the screen's available width, and no larger than the
    // available area.
    EXPECT_GE(dialog->width(), available.width() / 2);
    EXPECT_LE(dialog->width(), available.width());
    EXPECT_LE(dialog->height(), available.height());
    dialog->reject();
    EXPECT_FALSE(finish(open).has_value());
    // The sheet is put back so later tests in this process start from the same style.
    qApp->setStyleSheet(before);
}

TEST(FakeFileDialogs, AnswersInOrderAndRecordsCalls) {
    QTemporaryDir folder;
    FakeFileDialogs dialogs;
    // Answers are used one per call in the order they were queued: the save gets the path and the
    // open gets nothing.
    dialogs.answerNext(folder.filePath("out.cvx"));
    dialogs.answerNext(std::nullopt);
    auto saved = dialogs.saveBytes("t", "corvane-backup.cvx", {"cvx"}, "bytes");
    EXPECT_EQ(QCoro::waitFor(saved), std::optional<QString>(folder.filePath("out.cvx")));
    auto cancelled = dialogs.openFileWithBytes("t", {"cvx"});
    EXPECT_FALSE(QCoro::waitFor(cancelled).has_value());
    // Both calls are recorded, including the one that was answered with a cancel.
    ASSERT_EQ(dialogs.calls().size(), 2);
    EXPECT_EQ(dialogs.calls()[0].suggestedName, "corvane-backup.cvx");
}

}  // namespace
}  // namespace corvane
