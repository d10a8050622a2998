/*
 * Checks that CorvaneVisualCode renders a device-link packet into a circular code off the UI
 * thread, shows a loader until that raster arrives, and paints a circle that decodes back to the
 * packet's transfer id. packet() builds the input, decoded() reads a PNG back through the
 * enrollment decoder under a clock fixed at kNow, and drainWorkers() waits for thread-pool renders
 * and their queued results. Tests cover the raster-side bounds, the loader-then-circle sequence,
 * that only the newest of several packets is shown, and a truncated packet.
 */
#include <gtest/gtest.h>

#include <QBuffer>
#include <QSignalSpy>
#include <QTest>
#include <QThreadPool>

#include "await_task.h"
#include "device_link/device_link_payload.h"
#include "enrollment/visual_code_enrollment.h"
#include "norrin_ui/bird_loader.h"
#include "norrin_ui/circular_code_glare.h"
#include "screens/corvane_visual_code.h"

namespace corvane {
namespace {

// Epoch seconds shared by the packets' issue time and the decoder's clock, so every decode runs at
// the moment the packet was issued.
constexpr std::int64_t kNow = 1'800'000'000;

class AtClock final : public Clock {
  public:
    Instant now() const override { return instantFromEpochSeconds(kNow); }
};

// A device-link packet whose transfer id is 16 bytes of `fill`.
QByteArray packet(std::uint8_t fill) {
    // The packet is valid from kNow to kNow + 600; the 32-byte field is a fixed filler, so packets
    // differ only in their transfer id.
    const Bytes bytes =
        DeviceLinkPayload::encode(Bytes(16, fill), Bytes(32, 0x5a), kNow, kNow + 600);
    return QByteArray(reinterpret_cast<const char*>(bytes.data()),
                      static_cast<qsizetype>(bytes.size()));
}

// The transfer id a PNG's circle carries, as hex, or the decoder's message.
std::string decoded(const QByteArray& png) {
    const VisualEnrollResult result =
        test::awaitTask(VisualCodeEnrollment::tryDecodeImage(png, AtClock()));
    if (result.deviceLink) {
        return result.deviceLink->transferIdHex();
    }
    return result.message.value_or(QString("(nothing)")).toStdString();
}

// Lets every raster worker end and their results arrive.
void drainWorkers() {
    QThreadPool::globalInstance()->waitForDone();
    // The first pass delivers the results the workers queued; the second handles events posted
    // while the first ran.
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
}

TEST(CorvaneVisualCode, TheRasterSideFollowsThePixelRatioWithinItsBounds) {
    struct Case {
        double ratio;
        int size;
        int side;
    };
    // A ratio of 1.5 gives 900 and 2.0 gives 1200; ratio 1.0 stays at 640 whether the size is 240
    // or 100, and 3.0 and 4.0 both stop at 1600.
    for (const Case& c : {Case{1.0, 240, 640}, Case{2.0, 240, 1200}, Case{3.0, 240, 1600},
                          Case{1.5, 240, 900}, Case{1.0, 100, 640}, Case{4.0, 240, 1600}}) {
        EXPECT_EQ(CorvaneVisualCode::rasterSide(c.ratio, c.size), c.side)
            << c.ratio << " " << c.size;
    }
}

TEST(CorvaneVisualCode, ShowsALoaderThenACircleThatReadsBackAtTheBoxsPixels) {
    CorvaneVisualCode code(packet(0x11), 240);
    QSignalSpy shown(&code, &CorvaneVisualCode::rasterShown);
    EXPECT_EQ(code.requestCount(), 0);  // nothing is drawn before the display is shown
    code.show();
    auto* loader = code.findChild<norrin::BirdLoader*>();
    ASSERT_NE(loader, nullptr);
    EXPECT_TRUE(loader->isVisible());
    EXPECT_EQ(loader->label(), "Loading");
    EXPECT_FALSE(code.hasRaster());
    EXPECT_FALSE(code.glare()->isVisible());  // the sweep only runs over a circle
    ASSERT_TRUE(shown.wait(20000));
    EXPECT_FALSE(loader->isVisible());
    EXPECT_TRUE(code.glare()->isVisible());
    EXPECT_EQ(code.glare()->geometry(), code.rect());
    EXPECT_EQ(code.requestCount(), 1);
    const qreal ratio = code.devicePixelRatioF();
    // The shown image is the 240-unit box in device pixels, not the raster side: at ratio 1 it is
    // 240 wide against a side of 640.
    EXPECT_EQ(code.image().width(), qRound(240 * ratio));
    EXPECT_EQ(code.image().devicePixelRatio(), ratio);
    // Sixteen bytes of 0x11 read back as 32 hex digits of '1'.
    EXPECT_EQ(decoded(code.png()), "11111111111111111111111111111111");
    // The painted widget itself carries the readable circle.
    QByteArray grabbed;
    {
        QBuffer buffer(&grabbed);
        buffer.open(QIODevice::WriteOnly);
        code.grab().toImage().save(&buffer, "PNG");
    }
    EXPECT_EQ(decoded(grabbed), "11111111111111111111111111111111");
}

TEST(CorvaneVisualCode, OnlyTheNewestPacketIsShown) {
    CorvaneVisualCode code(packet(0x22), 240);
    code.show();
    code.setBlob(packet(0x33));
    code.setBlob(packet(0x44));
    drainWorkers();
    ASSERT_TRUE(QTest::qWaitFor([&] { return code.hasRaster(); }, 20000));
    drainWorkers();
    // The initial show and each setBlob start a request, so three run, yet only the 0x44 result is
    // kept.
    EXPECT_EQ(code.requestCount(), 3);
    EXPECT_EQ(decoded(code.png()), "44444444444444444444444444444444");
}

TEST(CorvaneVisualCode, APacketOfTheWrongLengthKeepsTheLoaderAndSaysNothing) {
    // Cutting the encoded packet to 76 bytes leaves it the wrong length, so no raster is drawn.
    CorvaneVisualCode code(packet(0x11).left(76), 240);
    QSignalSpy shown(&code, &CorvaneVisualCode::rasterShown);
    code.show();
    drainWorkers();
    EXPECT_EQ(shown.count(), 0);
    EXPECT_FALSE(code.hasRaster());
    EXPECT_TRUE(code.findChild<norrin::BirdLoader*>()->isVisible());
}

}  // namespace
}  // namespace corvane
