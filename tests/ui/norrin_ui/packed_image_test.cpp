/*
 * Checks the packed picture format, which is a 12-byte header followed by four bytes per pixel.
 * The tests confirm that packing and unpacking keeps translucent pixels and returns them
 * premultiplied. They also confirm that byte runs whose length, magic or width don't fit are
 * rejected as a null image. Finally they check the built-in app icons stored in this format
 * against their PNG source.
 */
#include <gtest/gtest.h>

#include <QColor>
#include <QImage>
#include <QImageReader>
#include <QPainter>
#include <cstdlib>

#include "norrin_ui/app_icon.h"
#include "norrin_ui/packed_image.h"

namespace norrin {
namespace {

TEST(PackedImage, RoundTripsTranslucentPixels) {
    QImage picture(5, 3, QImage::Format_ARGB32);
    picture.fill(Qt::transparent);
    picture.setPixelColor(0, 0, QColor(255, 0, 0, 255));
    picture.setPixelColor(4, 2, QColor(10, 200, 30, 128));
    const QByteArray packed = PackedImage::pack(picture);
    // The header is 12 bytes and starts with the magic; 5 × 3 pixels at 4 bytes each add 60, for
    // 72 bytes in all.
    ASSERT_EQ(packed.size(), 12 + 5 * 3 * 4);
    EXPECT_TRUE(packed.startsWith("NPX1"));
    const QImage back = PackedImage::unpack(packed);
    ASSERT_EQ(back.size(), QSize(5, 3));
    // unpack yields premultiplied pixels, so the original is converted before comparing. The
    // half-transparent green pixel shows that alpha survives the round trip.
    EXPECT_EQ(back, picture.convertToFormat(QImage::Format_ARGB32_Premultiplied));
}

TEST(PackedImage, RefusesBytesThatAreNotAPackedPicture) {
    const QByteArray good = PackedImage::pack(QImage(2, 2, QImage::Format_ARGB32));
    QByteArray wrongMagic = good;
    wrongMagic[0] = 'X';
    QByteArray zeroWidth = good;
    // Byte 4 holds the width of this 2 × 2 picture.
    zeroWidth[4] = 0;
    const struct {
        const char* name;
        QByteArray bytes;
    } cases[] = {
        {"empty", QByteArray()},
        {"header only", good.left(12)},
        {"one byte short", good.chopped(1)},
        {"one byte long", good + 'x'},
        {"wrong magic", wrongMagic},
        {"zero width", zeroWidth},
    };
    // The length must be exactly 12 + width × height × 4, so a run that is one byte short or one
    // byte long fails like the others.
    for (const auto& c : cases) {
        EXPECT_TRUE(PackedImage::unpack(c.bytes).isNull()) << c.name;
    }
}

TEST(PackedImage, TheBuiltInBrandMarksMatchTheirPng) {
    // The packed 128- and 256-pixel icons are the PNG drawn from the same artwork, shrunk:
    // compare each with the large PNG scaled down, allowing for the different resampling.
    const QImage large = QImageReader(":/norrin_ui/assets/icons/corvane-app-icon.png").read();
    ASSERT_FALSE(large.isNull());
    for (const int side : {128, 256}) {
        const QPixmap packed = AppIcon::pixmap(side);
        ASSERT_EQ(packed.size(), QSize(side, side));
        const QImage reference =
            large.scaled(side, side, Qt::KeepAspectRatio, Qt::SmoothTransformation)
                .convertToFormat(QImage::Format_ARGB32);
        const QImage actual = packed.toImage().convertToFormat(QImage::Format_ARGB32);
        int far = 0;
        for (int y = 0; y < side; ++y) {
            for (int x = 0; x < side; ++x) {
                const QColor a = actual.pixelColor(x, y);
                const QColor b = reference.pixelColor(x, y);
                if (std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) +
                        std::abs(a.blue() - b.blue()) + std::abs(a.alpha() - b.alpha()) >
                    96) {
                    ++far;
                }
            }
        }
        EXPECT_LT(far, side * side / 50) << side;  // under 2 % of the pixels differ visibly
    }
}

}  // namespace
}  // namespace norrin
