#include <gtest/gtest.h>

#include <QImage>
#include <QPixmap>
#include <QTest>

#include "norrin_ui/bird_loader.h"
#include "norrin_ui/motion_preference.h"
#include "norrin_ui/packed_image.h"
#include "norrin_ui/settings_about_hero.h"

namespace norrin {
namespace {

// Restores normal motion after each test.
class BirdLoaderTest : public ::testing::Test {
  protected:
    void TearDown() override { MotionPreference::instance().setReduceMotion(false); }
};

// Number of pixels with any opacity in `image`'s columns [left, right).
int opaqueIn(const QImage& image, int left, int right) {
    int count = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = left; x < right; ++x) {
            count += qAlpha(image.pixel(x, y)) > 16 ? 1 : 0;
        }
    }
    return count;
}

QImage render(BirdLoader& loader) {
    QImage image(loader.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    loader.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    return image;
}

TEST_F(BirdLoaderTest, OccupiesSizeBy128PercentAndAnnouncesItsLabel) {
    for (const double size : {18.0, 22.0, 36.0, 40.0, 78.4}) {
        BirdLoader loader(size, "Loading");
        EXPECT_EQ(loader.size(), QSize(static_cast<int>(std::ceil(size)),
                                       static_cast<int>(std::ceil(size * 1.28))));
        EXPECT_EQ(loader.accessibleName(), "Loading");
    }
    SettingsAboutHero hero("Corvane", "Version 0.1.0 (1)");
    EXPECT_DOUBLE_EQ(hero.loader()->birdSize(), 78.4);
    EXPECT_EQ(hero.loader()->accessibleName(), "Corvane");
}

TEST_F(BirdLoaderTest, AnimatesWhileShownAndStopsWhenHidden) {
    for (std::size_t i = 0; i < 3; ++i) {
        const QImage large(BirdLoader::layerPaths()[i]);
        const QImage small = PackedImage::fromResource(BirdLoader::smallLayerPaths()[i]);
        EXPECT_EQ(large.size(), QSize(256, 256)) << i;
        EXPECT_EQ(small.size(), QSize(96, 96)) << i;
    }
    BirdLoader loader(78.4, "Loading");
    EXPECT_FALSE(loader.isAnimating());
    loader.show();
    EXPECT_TRUE(loader.isAnimating());
    loader.hide();
    EXPECT_FALSE(loader.isAnimating());
}

// The wing tips reach the outer fifth of the square on both sides; the body alone does not.
TEST_F(BirdLoaderTest, ReducedMotionShowsTheStillBodyOnly) {
    BirdLoader loader(100, "Loading");
    loader.show();
    loader.showPose(0.0, 0.5);
    const QImage moving = render(loader);
    const int edge = loader.width() / 6;
    EXPECT_GT(opaqueIn(moving, 0, edge), 0);
    EXPECT_GT(opaqueIn(moving, loader.width() - edge, loader.width()), 0);

    BirdLoader still(100, "Loading");
    still.show();
    ASSERT_TRUE(still.isAnimating());
    MotionPreference::instance().setReduceMotion(true);
    EXPECT_FALSE(still.isAnimating());
    EXPECT_TRUE(still.isStill());
    const QImage first = render(still);
    EXPECT_EQ(opaqueIn(first, 0, edge), 0);
    EXPECT_EQ(opaqueIn(first, still.width() - edge, still.width()), 0);
    EXPECT_GT(opaqueIn(first, edge, still.width() - edge), 0);  // the body is there
    // The body sits in the size × size square centred in the taller area, and does not move.
    int top = first.height();
    for (int y = 0; y < first.height() && top == first.height(); ++y) {
        if (opaqueIn(first.copy(0, y, first.width(), 1), 0, first.width()) > 0) {
            top = y;
        }
    }
    EXPECT_GE(top, 14);  // (128 − 100) / 2 above the square
    QTest::qWait(200);
    EXPECT_EQ(render(still), first);

    MotionPreference::instance().setReduceMotion(false);
    EXPECT_TRUE(still.isAnimating());
}

TEST_F(BirdLoaderTest, WingsFlapAndTheBirdBobs) {
    BirdLoader loader(100, "Loading");
    loader.show();
    loader.showPose(0.0, 0.0);
    const QImage down = render(loader);
    loader.showPose(0.0, 1.0);
    const QImage up = render(loader);
    EXPECT_NE(down, up);
    loader.showPose(0.5, 1.0);  // halfway through the bob: lowest point, 4.5 % of the size
    const QImage bobbed = render(loader);
    const QImage shifted = up.copy(0, -5, up.width(), up.height());
    // Moving the unbobbed picture down by about 4.5 pixels matches the bobbed one closely.
    int differing = 0;
    for (int y = 0; y < up.height(); ++y) {
        for (int x = 0; x < up.width(); ++x) {
            differing += std::abs(qAlpha(shifted.pixel(x, y)) - qAlpha(bobbed.pixel(x, y))) > 128;
        }
    }
    EXPECT_LT(differing, up.width() * 3);
}

}  // namespace
}  // namespace norrin
