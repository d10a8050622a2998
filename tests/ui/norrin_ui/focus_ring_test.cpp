/*
 * Checks the keyboard focus ring: its contrast against the kit's surfaces, that it is drawn around
 * each kind of focusable control when focus arrives from the keyboard, that it is gone when focus
 * leaves, and how Tab and a mouse click move or hide it. FocusRingTest builds one window with two
 * buttons, a list row, a switch row and a choice picker, and collects the focusable widgets in the
 * order they were added. The tests compare grabs of the area just around a control, with and
 * without focus. The last test checks the content-width helpers that centre a column and cap its
 * width.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QHBoxLayout>
#include <QPushButton>
#include <QScrollArea>
#include <QTest>
#include <QToolButton>
#include <QVBoxLayout>

#include "norrin_ui/content_width.h"
#include "norrin_ui/focus_ring.h"
#include "norrin_ui/settings_choice_picker.h"
#include "norrin_ui/settings_list_tile.h"
#include "norrin_ui/settings_pastel_icon.h"
#include "norrin_ui/settings_switch_tile.h"
#include "norrin_ui/theme.h"

namespace norrin {
namespace {

TEST(FocusRing, ContrastsAtLeastThreeToOneWithEverySurfaceOfTheKit) {
    const QColor ring = QColor::fromRgba(FocusRing::kColor);
    // The surfaces are the panel, page, app bar, accent and stroke colours plus tints 0 to 4.
    const QRgb surfaces[] = {colors::kPanelLight, colors::kPageLight,   colors::kAppBar,
                             colors::kViolet,     colors::kStrokeLight, colors::kTints[0],
                             colors::kTints[1],   colors::kTints[2],    colors::kTints[3],
                             colors::kTints[4]};
    for (QRgb surface : surfaces) {
        EXPECT_GE(FocusRing::contrastRatio(ring, QColor::fromRgba(surface)), 3.0)
            << QColor::fromRgba(surface).name().toStdString();
    }
    // The ratio itself, against the known extremes.
    EXPECT_NEAR(FocusRing::contrastRatio(Qt::black, Qt::white), 21.0, 1e-9);
    EXPECT_NEAR(FocusRing::contrastRatio(Qt::white, Qt::white), 1.0, 1e-9);
    EXPECT_GE(FocusRing::kWidth, 2);
}

class FocusRingTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // The light theme is applied first so that every grab compares controls painted in the
        // kit's colours.
        NorrinTheme::light().apply(*qApp);
        window.resize(520, 520);
        auto* column = new QVBoxLayout(&window);
        column->setContentsMargins(16, 16, 16, 16);
        column->setSpacing(12);
        auto* row = new QHBoxLayout;
        row->addWidget(first = new QPushButton("Filled"));
        auto* round = new QToolButton;
        round->setFixedSize(46, 46);
        round->setToolTip("Settings");
        row->addWidget(round);
        column->addLayout(row);
        controls = {first, round};
        auto* tile =
            new SettingsListTile(settingsPastelIcon("key", "k"), "Row", "Subtitle", nullptr, [] {});
        auto* toggle = new SettingsSwitchTile(settingsPastelIcon("lock", "l"), "Switch", "", false,
                                              [](bool) {});
        auto* picker =
            new SettingsChoicePicker<int>({{1, "One", "key"}, {2, "Two", "shield"}}, 1, [](int) {});
        column->addWidget(tile);
        column->addWidget(toggle);
        column->addWidget(picker);
        controls.push_back(tile);
        controls.push_back(toggle);
        // Only picker children that accept Tab focus are added; the size check below expects these
        // to be its two tiles.
        for (QWidget* w : picker->findChildren<QWidget*>()) {
            if (w->focusPolicy() & Qt::TabFocus) {
                controls.push_back(w);
            }
        }
        window.show();
        window.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
        // Clearing the window's initial focus makes each unfocused grab a baseline with no ring in
        // it.
        if (QWidget* initial = QApplication::focusWidget()) {
            initial->clearFocus();  // the window gave its first control the focus
        }
    }
    QImage around(QWidget* w) {
        // The ring sits kGap outside the control and is kWidth thick, so one extra pixel on each
        // side captures all of it.
        const int reach = FocusRing::kGap + FocusRing::kWidth + 1;
        const QRect box(w->mapTo(&window, QPoint(0, 0)), w->size());
        return window.grab(box.adjusted(-reach, -reach, reach, reach)).toImage();
    }
    QWidget window;
    QPushButton* first = nullptr;
    std::vector<QWidget*> controls;
};

TEST_F(FocusRingTest, KeyboardFocusPaintsARingAroundEveryKindOfControl) {
    std::vector<QImage> plain;
    for (QWidget* w : controls) {
        plain.push_back(around(w));
    }
    ASSERT_GE(controls.size(), 6u);  // button, round button, row, switch row, two choice tiles
    for (std::size_t i = 0; i < controls.size(); ++i) {
        QWidget* w = controls[i];
        // Focus is given with TabFocusReason because the ring answers keyboard focus; the next
        // test shows that a click clears it.
        w->setFocus(Qt::TabFocusReason);
        QCoreApplication::processEvents();
        EXPECT_EQ(FocusRing::instance().target(), w);
        EXPECT_NE(around(w), plain[i]) << w->metaObject()->className();
        w->clearFocus();
        QCoreApplication::processEvents();
        EXPECT_EQ(around(w), plain[i]) << w->metaObject()->className() << " keeps a ring";
    }
}

TEST_F(FocusRingTest, TabMovesTheRingAndAClickPutsItAway) {
    first->setFocus(Qt::TabFocusReason);
    // From the first button, Tab reaches the round button, controls[1], which comes next in the
    // row.
    QTest::keyClick(first, Qt::Key_Tab);
    EXPECT_EQ(FocusRing::instance().target(), controls[1]);
    const QImage ringed = around(controls[1]);
    QTest::mouseClick(controls[1], Qt::LeftButton);
    QCoreApplication::processEvents();
    // After a mouse click the ring has no target, even though the clicked control may hold focus.
    EXPECT_EQ(FocusRing::instance().target(), nullptr);
    EXPECT_NE(around(controls[1]), ringed);
}

TEST(ContentWidth, ColumnsStayCentredAndNoWiderThanTheLimit) {
    const struct {
        int width;
        int margin;
    } cases[] = {{480, 20}, {800, 20}, {kMaxContentWidth + 40, 20}, {1280, 260}, {2400, 820}};
    for (const auto& c : cases) {
        EXPECT_EQ(centredSideMargin(c.width, 20), c.margin) << c.width;
    }
    QScrollArea scroll;
    scroll.setWidgetResizable(true);
    auto* content = new QWidget;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(20, 7, 20, 9);
    column->addWidget(new QPushButton("wide"));
    scroll.setWidget(content);
    // Only the side margins may be changed; the top 7 and bottom 9 set above must survive, as
    // checked below.
    keepContentWidth(&scroll, column, 20);
    scroll.resize(1600, 400);
    scroll.show();
    QCoreApplication::processEvents();
    const QMargins margins = column->contentsMargins();
    EXPECT_EQ(margins.left(), centredSideMargin(scroll.viewport()->width(), 20));
    EXPECT_EQ(margins.left(), margins.right());
    EXPECT_EQ(margins.top(), 7);
    EXPECT_EQ(margins.bottom(), 9);
    EXPECT_LE(scroll.viewport()->width() - margins.left() - margins.right(), kMaxContentWidth);
}

}  // namespace
}  // namespace norrin
