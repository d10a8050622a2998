/*
 * Checks the kit's theme and the small pieces built on it. These cover the shared light theme with
 * its palette and style sheet, the bundled font and its fallbacks, dark-palette detection and the
 * application filter that drops tooltips. They also cover icon-font names and pre-packed icon
 * masks, the keyed pastel badge colours, the page scaffold's back button, and the timing and
 * motion rules of the glare animation. Tests that apply the light theme to the application leave
 * it applied for the tests after them. MotionPreference is a shared singleton, and the glare test
 * sets reduced motion back to false before it ends.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QFile>
#include <QFontMetricsF>
#include <QPainter>
#include <QPixmap>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>

#include "norrin_ui/circular_code_glare.h"
#include "norrin_ui/material_icons.h"
#include "norrin_ui/motion_preference.h"
#include "norrin_ui/packed_image.h"
#include "norrin_ui/settings_page_scaffold.h"
#include "norrin_ui/settings_pastel_icon.h"
#include "norrin_ui/theme.h"

namespace norrin {
namespace {

TEST(NorrinTheme, IsBuiltOnceAndCarriesTheBrandPalette) {
    const NorrinTheme& first = NorrinTheme::light();
    const NorrinTheme& second = NorrinTheme::light();
    // Comparing addresses proves that light() returns one instance and that styleSheet() returns a
    // reference into it rather than a rebuilt copy.
    EXPECT_EQ(&first, &second);
    EXPECT_EQ(&first.styleSheet(), &second.styleSheet());
    EXPECT_EQ(first.palette().color(QPalette::Highlight), QColor(0x7C6FF0));
    EXPECT_EQ(first.palette().color(QPalette::Window), QColor(0xF7F5FC));
    EXPECT_EQ(first.palette().color(QPalette::Text), QColor(0x1A1430));
    EXPECT_TRUE(first.styleSheet().contains("border-radius: 16px"));  // filled buttons
}

TEST(NorrinTheme, BundledRobotoIsLoadedFromTheResources) {
    const NorrinTheme& theme = NorrinTheme::light();
    ASSERT_FALSE(theme.robotoFamily().isEmpty());
    EXPECT_TRUE(theme.robotoFamily().startsWith("Roboto"));
    // The arguments are size, weight and letter spacing; weight 700 is expected to map to
    // QFont::Bold.
    const QFont font = NorrinTheme::font(15.5, 700, -0.15);
    EXPECT_EQ(font.families().first(), theme.robotoFamily());
    EXPECT_EQ(font.weight(), QFont::Bold);
    EXPECT_NEAR(font.letterSpacing(), -0.15, 0.02);  // Qt keeps spacing in 1/64 steps
}

TEST(NorrinTheme, FallbacksLeaveOutTheFamilyItself) {
    // Each list holds the shared fallbacks plus the other spelling of the bundled family, and
    // never the family that was asked for.
    EXPECT_EQ(NorrinTheme::fallbacksFor("Roboto"),
              QStringList({"Helvetica Neue", "HelveticaNeue", "packages/norrin_ui/Roboto"}));
    EXPECT_EQ(NorrinTheme::fallbacksFor("packages/norrin_ui/Roboto"),
              QStringList({"Helvetica Neue", "HelveticaNeue", "Roboto"}));
}

TEST(NorrinTheme, DarkAndLightVariantsFollowTheWidgetPalette) {
    QWidget light;
    light.setPalette(NorrinTheme::light().palette());
    QWidget dark;
    QPalette darkPalette;
    // Only the Window colour differs from a default palette, and that alone is enough for isDark
    // to report dark.
    darkPalette.setColor(QPalette::Window, QColor(0x1A1624));
    dark.setPalette(darkPalette);
    EXPECT_FALSE(NorrinTheme::isDark(&light));
    EXPECT_TRUE(NorrinTheme::isDark(&dark));
    EXPECT_EQ(NorrinTheme::inkOf(&light), QColor(0x1A1430));
    EXPECT_EQ(NorrinTheme::inkOf(&dark), QColor(0xF2EDF6));
    // For the dark stroke colour only the alpha, 0x45 of 255, is checked.
    EXPECT_EQ(NorrinTheme::strokeOf(&dark).alpha(), 0x45);
    EXPECT_EQ(NorrinTheme::panelOf(&dark), QColor(0x2E2A38));
}

TEST(NorrinTheme, TooltipsAreKeptButNeverShown) {
    NorrinTheme::light().apply(*qApp);
    QToolButton button;
    button.setToolTip("Copy code");
    button.show();
    // The help event targets the button's own point, as a hover would.
    QHelpEvent help(QEvent::ToolTip, QPoint(2, 2), button.mapToGlobal(QPoint(2, 2)));
    // The application-wide filter swallows the event before the button can show a tooltip.
    EXPECT_TRUE(QApplication::sendEvent(&button, &help));
    EXPECT_EQ(button.toolTip(), "Copy code");
    EXPECT_FALSE(QApplication::activePopupWidget());
}

// The kit's icon names must name the same glyphs as the Material icon font's own code-point list.
TEST(MaterialIcons, NamesMatchTheFontPackagesCodePoints) {
    // Reads the code-point list from the system icon-font package; when the file is absent the
    // test fails instead of passing.
    QFile map("/usr/share/fonts-material-design-icons-iconfont/scss/_variables.scss");
    ASSERT_TRUE(map.open(QIODevice::ReadOnly)) << "fonts-material-design-icons-iconfont missing";
    const QString text = QString::fromUtf8(map.readAll());
    const QFontMetricsF metrics(MaterialIcons::font(24));
    ASSERT_FALSE(MaterialIcons::names().isEmpty());
    for (const QString& name : MaterialIcons::names()) {
        // Matches a line of the form "name": hex, and captures the hex code point.
        const QRegularExpression entry("\"" + QRegularExpression::escape(name) +
                                       "\": ([0-9a-f]+),");
        const QRegularExpressionMatch match = entry.match(text);
        ASSERT_TRUE(match.hasMatch()) << name.toStdString();
        EXPECT_EQ(MaterialIcons::codePoint(name), match.captured(1).toUInt(nullptr, 16))
            << name.toStdString();
        EXPECT_TRUE(metrics.inFontUcs4(MaterialIcons::codePoint(name))) << name.toStdString();
    }
    // Unknown names give code point 0 and an empty glyph string.
    EXPECT_EQ(MaterialIcons::codePoint("no_such_icon"), 0u);
    EXPECT_TRUE(MaterialIcons::glyph("no_such_icon").isEmpty());
}

// The largest difference of one colour channel between two pictures of the same size.
int largestChannelDifference(const QImage& a, const QImage& b) {
    int largest = 0;
    for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y);
            const QRgb q = b.pixel(x, y);
            // Alpha is compared too, so a difference only in coverage still counts.
            largest =
                std::max({largest, std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)),
                          std::abs(qBlue(p) - qBlue(q)), std::abs(qAlpha(p) - qAlpha(q))});
        }
    }
    return largest;
}

// The icons of the first frames come packed by the build, and in any colour they look like the
// glyph drawn in that colour.
TEST(MaterialIcons, PackedIconsLookLikeTheGlyphsDrawnInTheirColour) {
    // Name and pixel-size pairs for which packed masks are expected as resources.
    const std::pair<const char*, int> icons[] = {
        {"add", 22}, {"qr_code_scanner", 30}, {"content_copy", 20}};
    for (const auto& [name, size] : icons) {
        for (const qreal ratio : {1.0, 2.0}) {
            const QString path = MaterialIcons::packedMaskPath(name, size, ratio);
            const QImage packed = PackedImage::fromResource(path);
            ASSERT_FALSE(packed.isNull()) << path.toStdString();
            int covered = 0;  // a glyph, not an empty square
            for (int y = 0; y < packed.height(); ++y) {
                for (int x = 0; x < packed.width(); ++x) {
                    covered += qAlpha(packed.pixel(x, y)) == 255 ? 1 : 0;
                }
            }
            // The mask needs more fully opaque pixels than one row's width, so a blank or nearly
            // blank mask fails.
            EXPECT_GT(covered, size * ratio) << name;
            // mask must equal drawMask exactly at both device pixel ratios.
            EXPECT_EQ(MaterialIcons::mask(name, size, ratio),
                      MaterialIcons::drawMask(name, size, ratio))
                << name << " at ratio " << ratio;
        }
        // Each colour, opaque white included, must tint the icon within 2 per channel of the glyph
        // painted directly in that colour.
        for (const QRgb color : {colors::kViolet, colors::kMutedLight, QRgb(0xFFFFFFFF)}) {
            const QImage fromIcon = MaterialIcons::icon(name, QColor::fromRgba(color), size)
                                        .pixmap(QSize(size, size), 1.0)
                                        .toImage()
                                        .convertToFormat(QImage::Format_ARGB32_Premultiplied);
            QImage drawn(size, size, QImage::Format_ARGB32_Premultiplied);
            drawn.fill(Qt::transparent);
            {
                QPainter painter(&drawn);
                MaterialIcons::paint(painter, QRectF(0, 0, size, size), name,
                                     QColor::fromRgba(color), size);
            }
            ASSERT_EQ(fromIcon.size(), drawn.size()) << name;
            EXPECT_LE(largestChannelDifference(fromIcon, drawn), 2) << name << " in " << color;
        }
    }
}

TEST(SettingsPastelIcon, KeyPicksAStableRowOfBothTables) {
    // FNV-1a of the UTF-8 bytes read as a signed 32-bit value, |hash| mod 5.
    const std::vector<std::pair<QString, int>> cases = {
        {"backup", 4}, {"lock", 3}, {"", 0}, {QString::fromUtf8("Ünïcode"), 2}};
    // A key's row picks the accent and the tint at the same index, and the badge is 46 pixels
    // square whatever the key.
    for (const auto& [key, row] : cases) {
        EXPECT_EQ(pastelIndexFor(key), row) << key.toStdString();
        SettingsPastelIcon badge("backup", key);
        EXPECT_EQ(badge.accent(),
                  QColor::fromRgba(colors::kAccents[static_cast<std::size_t>(row)]));
        EXPECT_EQ(badge.tint(), QColor::fromRgba(colors::kTints[static_cast<std::size_t>(row)]));
        EXPECT_EQ(badge.size(), QSize(46, 46));
    }
    // An explicit accent replaces only the accent; the tint still comes from the key, which is row
    // 3 for lock as in the table above.
    SettingsPastelIcon custom("lock", "lock", QColor(0x123456));
    EXPECT_EQ(custom.accent(), QColor(0x123456));
    EXPECT_EQ(custom.tint(), QColor::fromRgba(colors::kTints[3]));
}

TEST(SettingsPageScaffold, BackButtonAsksTheOwnerToPopAndBodySitsBelowTheBar) {
    auto* body = new QWidget;
    SettingsPageScaffold page("Settings", body);
    int pops = 0;
    // One click must both call the setOnBack callback and emit backRequested.
    page.setOnBack([&] { ++pops; });
    QSignalSpy requested(&page, &SettingsPageScaffold::backRequested);
    page.resize(400, 600);
    page.show();
    QTest::mouseClick(page.backButton(), Qt::LeftButton);
    EXPECT_EQ(requested.count(), 1);
    EXPECT_EQ(pops, 1);
    EXPECT_EQ(page.backButton()->accessibleName(), "Back");
    // The bar takes the top 56 pixels, leaving the body 600 − 56 = 544.
    EXPECT_EQ(body->geometry(), QRect(0, 56, 400, 544));
}

TEST(CircularCodeGlare, BandSweepsDuringTheFirst29PercentOnly) {
    // The band moves linearly from −0.4 × width at progress 0 to the width at 0.29. With width
    // 200, the halfway point 0.145 gives (−80 + 200) / 2 = 60.
    EXPECT_DOUBLE_EQ(*CircularCodeGlare::bandLeft(0.0, 100.0), -40.0);
    EXPECT_DOUBLE_EQ(*CircularCodeGlare::bandLeft(0.29, 100.0), 100.0);
    EXPECT_NEAR(*CircularCodeGlare::bandLeft(0.145, 200.0), 60.0, 1e-9);
    // Past 0.29 bandLeft returns no value for the rest of the cycle.
    EXPECT_FALSE(CircularCodeGlare::bandLeft(0.2901, 100.0).has_value());
    EXPECT_FALSE(CircularCodeGlare::bandLeft(0.9, 100.0).has_value());
}

TEST(CircularCodeGlare, StopsWhenMotionIsReducedAndWhenHidden) {
    CircularCodeGlare glare;
    glare.resize(240, 240);
    glare.show();
    EXPECT_TRUE(glare.isAnimating());
    // The shared preference stops a shown glare at once and restarts it when cleared; it is set
    // back to false here so later tests start with normal motion.
    MotionPreference::instance().setReduceMotion(true);
    EXPECT_FALSE(glare.isAnimating());
    MotionPreference::instance().setReduceMotion(false);
    EXPECT_TRUE(glare.isAnimating());
    glare.hide();
    EXPECT_FALSE(glare.isAnimating());
}

}  // namespace
}  // namespace norrin
