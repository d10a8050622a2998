/*
 * Checks the settings row widgets by building them, laying them out or clicking them, then reading
 * back sizes, signals and accessibility state. Row height is checked twice per case: once through
 * the static minimum-height function and once through a real layout pass in a throwaway host,
 * which deletes the tile along with it. Switch rows are tested as controlled widgets. A tap
 * reports the wanted value to a handler, and the shown value only changes when the test calls
 * setValue. The card test checks the spacing between the rows it stacks.
 */
#include <gtest/gtest.h>

#include <QAccessible>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

#include "norrin_ui/settings_card.h"
#include "norrin_ui/settings_list_tile.h"
#include "norrin_ui/settings_pastel_icon.h"
#include "norrin_ui/settings_switch_tile.h"

namespace norrin {
namespace {

// Lays `tile` out at `width` in a column, as a card would, and returns its height.
int laidOutHeight(SettingsListTile* tile, int width = 360) {
    auto* host = new QWidget;
    auto* layout = new QVBoxLayout(host);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(tile);
    // The trailing stretch takes the spare height of the 600-pixel host, so the tile keeps its
    // preferred height instead of being stretched to fill it.
    layout->addStretch();
    host->resize(width, 600);
    host->show();
    // Processing events lets the pending show and layout requests run before the height is read.
    QApplication::processEvents();
    const int height = tile->height();
    // The layout reparented the tile into the host, so deleting the host also deletes the tile;
    // callers pass a heap tile and must not touch it afterwards.
    delete host;
    return height;
}

TEST(SettingsListTile, RowHeightsFollowSubtitleAndTextScale) {
    struct Case {
        bool subtitle;
        double scale;
        int height;
    };
    // Heights scale linearly from a base of 72 pixels without a subtitle and 88 with one: 72 ×
    // 1.25 = 90, 88 × 1.25 = 110 and 88 × 2.0 = 176.
    const std::vector<Case> cases = {
        {false, 1.0, 72}, {true, 1.0, 88}, {true, 1.25, 110}, {false, 1.25, 90}, {true, 2.0, 176}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "subtitle " << c.subtitle << " scale " << c.scale);
        EXPECT_DOUBLE_EQ(SettingsListTile::settingsTileMinHeight(c.subtitle, c.scale), c.height);
        // Each tile is handed to laidOutHeight, which deletes it, so no tile outlives its
        // iteration.
        auto* tile = new SettingsListTile(settingsPastelIcon("backup", "backup"), "Cloud backup",
                                          c.subtitle ? "Encrypted copy" : "", nullptr, [] {});
        tile->setTextScale(c.scale);
        EXPECT_EQ(laidOutHeight(tile), c.height);
    }
    // Compared with a tolerance because the subtitle height is fractional rather than a whole
    // pixel count.
    EXPECT_NEAR(SettingsListTile::settingsTileSubtitleHeight(1.0), 32.4, 1e-9);
}

TEST(SettingsListTile, OneAndTwoLineSubtitlesReserveTheSameHeight) {
    for (const double scale : {1.0, 1.25}) {
        auto* shortRow = new SettingsListTile(nullptr, "Export vault", "Save a file");
        auto* longRow = new SettingsListTile(
            nullptr, "Import vault",
            "Replace this vault with one from a file. You will be asked for its passphrase before "
            "anything on this device changes, and the old vault is kept until then.");
        shortRow->setTextScale(scale);
        longRow->setTextScale(scale);
        // Equal heights at each scale mean the space reserved for the subtitle does not grow with
        // the length of its text.
        EXPECT_EQ(laidOutHeight(shortRow), laidOutHeight(longRow)) << "scale " << scale;
    }
}

TEST(SettingsListTile, RowWithoutActionLooksActiveButCannotBeActivated) {
    SettingsListTile inert(settingsPastelIcon("info", "about"), "Version", "0.1.0");
    inert.resize(360, 88);
    inert.show();
    QSignalSpy clicked(&inert, &QAbstractButton::clicked);
    // Both a click in the middle and the Space key are tried, since a button can be activated by
    // either.
    QTest::mouseClick(&inert, Qt::LeftButton, {}, QPoint(180, 44));
    QTest::keyClick(&inert, Qt::Key_Space);
    EXPECT_EQ(clicked.count(), 0);
    EXPECT_TRUE(inert.isEnabled());  // drawn like an active row
    EXPECT_FALSE(inert.isActivatable());
    // With no focus, keyboard navigation skips the inert row.
    EXPECT_EQ(inert.focusPolicy(), Qt::NoFocus);

    int taps = 0;
    SettingsListTile active(nullptr, "Cloud backup", {}, nullptr, [&] { ++taps; });
    active.resize(360, 72);
    active.show();
    QTest::mouseClick(&active, Qt::LeftButton, {}, QPoint(180, 36));
    EXPECT_EQ(taps, 1);
    EXPECT_EQ(active.accessibleName(), "Cloud backup");
    // Renaming must carry through to the accessible name, not only to the visible title.
    active.setTitle("Save recovery kit");
    EXPECT_EQ(active.title(), "Save recovery kit");
    EXPECT_EQ(active.accessibleName(), "Save recovery kit");
}

TEST(SettingsSwitchTile, TappingAnywhereAsksForTheOppositeValue) {
    std::vector<bool> requested;
    SettingsSwitchTile row(settingsPastelIcon("lock", "lock"), "Lock in background",
                           "Ask again when Corvane comes back", false,
                           [&](bool value) { requested.push_back(value); });
    row.resize(360, 88);
    row.show();
    QTest::mouseClick(&row, Qt::LeftButton, {}, QPoint(120, 30));  // on the title
    ASSERT_EQ(requested, std::vector<bool>{true});
    EXPECT_FALSE(row.value());  // shown value changes only when the owner sets it
    // Once the owner sets true, the next tap asks for false, whichever part of the row is hit.
    row.setValue(true);
    QTest::mouseClick(&row, Qt::LeftButton, {}, QPoint(340, 44));  // on the switch
    EXPECT_EQ(requested, (std::vector<bool>{true, false}));

    // One element for accessibility: a checkable control named by its title.
    QAccessibleInterface* element = QAccessible::queryAccessibleInterface(&row);
    ASSERT_NE(element, nullptr);
    EXPECT_EQ(element->text(QAccessible::Name), "Lock in background");
    EXPECT_TRUE(element->state().checkable);
    EXPECT_TRUE(element->state().checked);
}

TEST(SettingsSwitchTile, WithoutHandlerTheRowIsDisabled) {
    // An empty handler means the row has no action, and the row is disabled for it.
    SettingsSwitchTile row(nullptr, "Device sign-in", "Not available", false, {});
    row.resize(360, 88);
    row.show();
    QSignalSpy clicked(&row, &QAbstractButton::clicked);
    QTest::mouseClick(&row, Qt::LeftButton, {}, QPoint(180, 44));
    EXPECT_EQ(clicked.count(), 0);
    EXPECT_FALSE(row.isEnabled());
    EXPECT_TRUE(QAccessible::queryAccessibleInterface(&row)->state().disabled);

    int calls = 0;
    // Installing a handler later enables the row again, so clicks reach it.
    row.setOnChanged([&](bool) { ++calls; });
    EXPECT_TRUE(row.isEnabled());
    QTest::mouseClick(&row, Qt::LeftButton, {}, QPoint(180, 44));
    EXPECT_EQ(calls, 1);
}

TEST(SettingsCard, PutsDividersBetweenRowsOnly) {
    SettingsCard card({new SettingsListTile(nullptr, "One"), new SettingsListTile(nullptr, "Two"),
                       new SettingsListTile(nullptr, "Three")});
    card.resize(360, 300);
    card.show();
    QApplication::processEvents();
    // The assertion keeps the loop below from indexing past the end if the card holds fewer rows.
    ASSERT_EQ(card.rows().size(), 3);
    // Rows stack top to bottom with exactly one one-pixel divider between neighbours.
    for (int i = 1; i < 3; ++i) {
        // QRect::bottom() is top + height − 1, so adding 2 leaves a single pixel row. For example,
        // a row spanning y 0..71 puts the next row at y 73, with y 72 left for the divider.
        EXPECT_EQ(card.rows().at(i)->geometry().top(),
                  card.rows().at(i - 1)->geometry().bottom() + 2);
    }
}

}  // namespace
}  // namespace norrin
