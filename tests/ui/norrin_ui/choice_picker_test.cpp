/*
 * Checks the settings choice picker: the static rules for column count and tile width, the grid
 * those rules produce once the picker is laid out inside a host, and what happens when a tile is
 * tapped. The rules are tested directly through SettingsChoicePickerBase and then again through
 * real tile geometry, so a change to the formula shows up in both places. A tap passes the typed
 * value to the owner's callback, but the highlight moves only when setValue is called. Each test
 * builds its own picker, so no test depends on another.
 */
#include <gtest/gtest.h>

#include <QAccessible>
#include <QTest>
#include <QVBoxLayout>

#include "norrin_ui/settings_choice_picker.h"
#include "norrin_ui/settings_choice_tile.h"

namespace norrin {
namespace {

// Five distinct values let a test tell which tile reported which choice. never also serves as a
// value missing from short choice lists.
enum class Period { fifteen, thirty, sixty, ninety, never };

// Returns the first count entries in a fixed order, each as value, label and icon name. QList::mid
// clamps, so a count above five yields all five.
QList<SettingsChoice<Period>> choices(int count) {
    const QList<SettingsChoice<Period>> all = {{Period::fifteen, "15 seconds", "timer"},
                                               {Period::thirty, "30 seconds", "schedule"},
                                               {Period::sixty, "1 minute", "history"},
                                               {Period::ninety, "90 seconds", "timer"},
                                               {Period::never, "Never", "close"}};
    return all.mid(0, count);
}

TEST(SettingsChoicePicker, ColumnsAndTileWidthsFollowTheRules) {
    struct Case {
        int count;
        double width;
        int columns;
        double tileWidth;
    };
    // Tile width is (width − (columns − 1) × 8) / columns. For 3 choices at 320 that is (320 − 16)
    // / 3 = 101.33. At 300, which is below 320, two columns give (300 − 8) / 2 = 146.
    const std::vector<Case> cases = {
        {3, 400, 3, 128},     // (400 − 2 × 8) / 3
        {3, 300, 2, 146},     // below 320: two columns
        {3, 320, 3, 101.33},  // 320 is not below 320
        {2, 319, 2, 155.5},  {1, 400, 1, 400},
        {2, 400, 2, 196},    {4, 1000, 2, 496},  // four or more: always two
        {5, 400, 2, 196},    {5, 1200, 2, 596},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.count << " choices at " << c.width);
        EXPECT_EQ(SettingsChoicePickerBase::columnsFor(c.count, c.width), c.columns);
        // The 0.01 tolerance lets the rounded 101.33 stand for the repeating fraction.
        EXPECT_NEAR(SettingsChoicePickerBase::tileWidthFor(c.count, c.width), c.tileWidth, 0.01);
    }
}

// The tiles of a laid-out picker, checked against the geometry a reader of the rules expects.
TEST(SettingsChoicePicker, LaysOutTilesInAWrappingGrid) {
    struct Case {
        int count;
        int width;
        QList<QRect> tiles;
    };
    // Tiles are 56 high with an 8-pixel gap, so the second row starts at 64 and the third at 128.
    // Five tiles at 600 leave the last one alone in the left column.
    const std::vector<Case> cases = {
        {3, 400, {{0, 0, 128, 56}, {136, 0, 128, 56}, {272, 0, 128, 56}}},
        {3, 300, {{0, 0, 146, 56}, {154, 0, 146, 56}, {0, 64, 146, 56}}},
        {5,
         600,
         {{0, 0, 296, 56},
          {304, 0, 296, 56},
          {0, 64, 296, 56},
          {304, 64, 296, 56},
          {0, 128, 296, 56}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.count << " choices at " << c.width);
        QWidget host;
        auto* layout = new QVBoxLayout(&host);
        layout->setContentsMargins(0, 0, 0, 0);
        // The callback is empty because this test reads only geometry.
        auto* picker = new SettingsChoicePicker<Period>(choices(c.count), Period::thirty, {});
        layout->addWidget(picker);
        // The stretch lets the picker keep its own height instead of filling the 400-pixel host,
        // so its height can be checked against the grid.
        layout->addStretch();
        host.resize(c.width, 400);
        host.show();
        // Runs the pending show and resize events so the layout has placed the picker and its
        // tiles before any geometry is read.
        QApplication::processEvents();
        ASSERT_EQ(picker->width(), c.width);
        ASSERT_EQ(picker->tiles().size(), c.tiles.size());
        for (int i = 0; i < c.tiles.size(); ++i) {
            EXPECT_EQ(picker->tiles().at(i)->geometry(), c.tiles.at(i)) << "tile " << i;
        }
        EXPECT_EQ(picker->height(), c.tiles.last().bottom() + 1);  // exactly the grid's height
    }
}

TEST(SettingsChoicePicker, TappingATileHandsOverItsTypedValue) {
    std::vector<Period> picked;
    // The callback records every reported value, so the test can check both which value a tap
    // reports and how many times it reports.
    SettingsChoicePicker<Period> picker(choices(3), Period::thirty,
                                        [&](const Period& value) { picked.push_back(value); });
    picker.resize(400, 56);
    picker.show();
    // The initial value thirty matches the second choice, so tile 1 starts selected.
    ASSERT_TRUE(picker.tiles().at(1)->isSelected());
    EXPECT_FALSE(picker.tiles().at(2)->isSelected());

    QTest::mouseClick(picker.tiles().at(2), Qt::LeftButton);
    ASSERT_EQ(picked, std::vector<Period>{Period::sixty});
    // The owner decides: until it shows the new value, the old one stays selected.
    EXPECT_TRUE(picker.tiles().at(1)->isSelected());
    picker.setValue(Period::sixty);
    EXPECT_TRUE(picker.tiles().at(2)->isSelected());
    EXPECT_FALSE(picker.tiles().at(1)->isSelected());

    // Each tile reads as a button with its label and its selected state.
    QAccessibleInterface* tile = QAccessible::queryAccessibleInterface(picker.tiles().at(2));
    // Stopping here avoids dereferencing a missing accessible interface in the checks below.
    ASSERT_NE(tile, nullptr);
    EXPECT_EQ(tile->text(QAccessible::Name), "1 minute");
    EXPECT_TRUE(tile->state().checked);
    EXPECT_FALSE(QAccessible::queryAccessibleInterface(picker.tiles().at(0))->state().checked);
}

TEST(SettingsChoicePicker, AValueOutsideTheChoicesSelectsNothing) {
    // never is not among the first two choices, so no tile matches.
    SettingsChoicePicker<Period> picker(choices(2), Period::never, {});
    for (SettingsChoiceTile* tile : picker.tiles()) {
        EXPECT_FALSE(tile->isSelected());
    }
}

}  // namespace
}  // namespace norrin
