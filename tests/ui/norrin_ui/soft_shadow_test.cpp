#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <cstdlib>

#include "norrin_ui/soft_shadow.h"

namespace norrin {
namespace {

// The shadow of a 200 × 120 panel (corner 20, blur 14) on a clear 260 × 180 picture.
QImage shadowPicture(qreal ratio) {
    QImage image(QSize(260, 180) * ratio, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(ratio);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    SoftShadow::paint(painter, QRectF(30, 30, 200, 120), 20, QColor(0, 0, 0, 200), 14,
                      QPointF(0, 0));
    return image;
}

int alphaAt(const QImage& image, double x, double y) {
    const qreal ratio = image.devicePixelRatio();
    return qAlpha(image.pixel(static_cast<int>(x * ratio), static_cast<int>(y * ratio)));
}

TEST(SoftShadow, IsEvenAlongEdgesSymmetricAndSolidUnderThePanel) {
    for (const qreal ratio : {1.0, 2.0}) {
        const QImage image = shadowPicture(ratio);
        // Solid under the middle of the panel, clear well outside it.
        EXPECT_EQ(alphaAt(image, 130, 90), 200) << ratio;
        EXPECT_EQ(alphaAt(image, 5, 5), 0) << ratio;
        // The same fall-off all along the straight part of each edge, without seams.
        for (const double depth : {22.0, 26.0, 30.0, 34.0}) {
            const int reference = alphaAt(image, 130, depth);
            for (const double x : {75.0, 100.0, 160.0, 185.0}) {
                EXPECT_NEAR(alphaAt(image, x, depth), reference, 1) << ratio << " " << x;
            }
            EXPECT_NEAR(alphaAt(image, depth, 90), reference, 1) << ratio;
        }
        // Mirror images left to right and top to bottom.
        for (const double x : {20.0, 35.0, 50.0}) {
            for (const double y : {20.0, 35.0, 50.0}) {
                EXPECT_NEAR(alphaAt(image, x, y), alphaAt(image, 260 - x - 1 / ratio, y), 2);
                EXPECT_NEAR(alphaAt(image, x, y), alphaAt(image, x, 180 - y - 1 / ratio), 2);
            }
        }
        // Softer towards the rounded corner than along the edge at the same depth.
        EXPECT_LT(alphaAt(image, 32, 32), alphaAt(image, 130, 32)) << ratio;
    }
}

}  // namespace
}  // namespace norrin
