/*
 * Checks the dialog that covers its parent window: its placement, the result it finishes with when
 * an action is tapped, and dismissal by Escape or by a tap outside its card. Each test shows a
 * parent window first, because the dialog takes that window's rect as its own geometry. A tapped
 * action emits finished with its code and the dialog then goes away by itself. Escape and outside
 * taps report kDismissed, while a tap on the card reports nothing.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include "norrin_ui/norrin_dialog.h"

namespace norrin {
namespace {

// Finds an action button by its visible text and returns null when none matches. If two buttons
// share a text, the first child found wins.
QPushButton* buttonNamed(QWidget* dialog, const QString& text) {
    for (QPushButton* button : dialog->findChildren<QPushButton*>()) {
        if (button->text() == text) {
            return button;
        }
    }
    return nullptr;
}

TEST(NorrinDialog, ClosesWithTheResultOfTheTappedAction) {
    QWidget window;
    window.resize(480, 640);
    window.show();
    // Allocated with new and parented to the window; after a tapped action it is destroyed without
    // the test deleting it.
    auto* dialog = new NorrinDialog(&window, "Delete account?", "GitHub · alice");
    dialog->addAction("Cancel", 0);
    // The third argument is given only for the Delete action; the test checks only its result
    // code, 1.
    dialog->addAction("Delete", 1, true);
    QSignalSpy finished(dialog, &NorrinDialog::finished);
    dialog->open();
    ASSERT_TRUE(dialog->isVisible());
    EXPECT_EQ(dialog->geometry(), window.rect());
    EXPECT_EQ(dialog->findChild<QLabel*>("dialogTitle")->text(), "Delete account?");
    // Inset 32 from the window's sides.
    EXPECT_LE(dialog->card()->geometry().left(),
              window.width() - dialog->card()->geometry().right());
    EXPECT_GE(dialog->card()->geometry().left(), 32);

    // QPointer turns null once the dialog is destroyed, so waiting on it shows that the dialog
    // deletes itself after finishing.
    QPointer<NorrinDialog> alive(dialog);
    QTest::mouseClick(buttonNamed(dialog, "Delete"), Qt::LeftButton);
    ASSERT_EQ(finished.count(), 1);
    EXPECT_EQ(finished.at(0).at(0).toInt(), 1);
    EXPECT_TRUE(QTest::qWaitFor([&] { return alive.isNull(); }, 1000));
}

TEST(NorrinDialog, AnIconStandsAboveTheTitle) {
    QWidget window;
    window.resize(480, 640);
    window.show();
    auto* dialog = new NorrinDialog(&window, "Recovery kit ready", "Save a spare copy.");
    auto* icon = new QLabel("icon");
    dialog->setIcon(icon);
    dialog->addAction("Copy kit", 1);
    dialog->open();
    QApplication::processEvents();
    EXPECT_TRUE(dialog->card()->isAncestorOf(icon));
    EXPECT_LT(icon->geometry().bottom(),
              dialog->findChild<QLabel*>("dialogTitle")->geometry().top());
    // Finishes the dialog before the test's window goes out of scope.
    dialog->done(0);
}

TEST(NorrinDialog, TappingOutsideOrEscapeDismisses) {
    QWidget window;
    window.resize(480, 640);
    window.show();
    for (const bool escape : {false, true}) {
        auto* dialog = new NorrinDialog(&window, "Delete account?", "GitHub · alice");
        dialog->addAction("Cancel", 0);
        QSignalSpy finished(dialog, &NorrinDialog::finished);
        dialog->open();
        if (escape) {
            QTest::keyClick(dialog, Qt::Key_Escape);
        } else {
            // Point (5, 5) lies on the backdrop, outside the card, which sits at least 32 pixels
            // in from the sides.
            QTest::mouseClick(dialog, Qt::LeftButton, {}, QPoint(5, 5));
        }
        ASSERT_EQ(finished.count(), 1);
        EXPECT_EQ(finished.at(0).at(0).toInt(), NorrinDialog::kDismissed);
    }
    // A tap on the card itself does not dismiss.
    auto* dialog = new NorrinDialog(&window, "Title", "Text");
    QSignalSpy finished(dialog, &NorrinDialog::finished);
    dialog->open();
    QTest::mouseClick(dialog, Qt::LeftButton, {}, dialog->card()->geometry().center());
    EXPECT_EQ(finished.count(), 0);
    // Finishes the dialog that the card tap left open.
    dialog->done(0);
}

}  // namespace
}  // namespace norrin
