/*
 * Checks the window's opening frame and minimum size against a table of screens given in physical
 * pixels, display scale and task bar. Each screen is converted into the logical available area
 * that Qt would report. Every frame must match the expected rectangle, lie inside that area and be
 * no smaller than the minimum for it. The live app must also open by the same rule on its own
 * screen.
 */
#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QScreen>

#include "app/corvane_app.h"
#include "app/window_geometry.h"
#include "ui_fixture.h"

namespace corvane {
namespace {

// A screen described as the user sees it: physical pixels, a display scale and a task bar.
struct Screen {
    const char* name;
    QRect physical;  // in the virtual desktop, physical pixels
    double scale;
    int taskBar;  // physical pixels at the bottom (negative: at the left, that wide)
    QRect expected;
};

// The screen's free area in logical units, as Qt reports it.
QRect availableOf(const Screen& s) {
    // Example: 1920x1080 at scale 1.5 with a 40 px bar leaves 1920x1040 physical, truncated to
    // 1280x693 logical at origin 0,0; a monitor placed at physical left 1920 at scale 1 starts at
    // logical x 1920.
    QRect free = s.physical;
    if (s.taskBar >= 0) {
        free.setHeight(free.height() - s.taskBar);
    } else {
        // A negative bar moves the left edge right, so -60 on the 1024x600 netbook gives a free
        // left of 60 and a width of 964.
        free.setLeft(free.left() - s.taskBar);
    }
    const QPoint origin(static_cast<int>(s.physical.left() / s.scale),
                        static_cast<int>(s.physical.top() / s.scale));
    return {
        origin + QPoint(static_cast<int>((free.left() - s.physical.left()) / s.scale),
                        static_cast<int>((free.top() - s.physical.top()) / s.scale)),
        QSize(static_cast<int>(free.width() / s.scale), static_cast<int>(free.height() / s.scale))};
}

TEST(WindowGeometry, PreferredFrameWhereItFitsElseTheLargestThatFitsInsideTheScreen) {
    // The 1366x768 laptop leaves 1366x728, so only 8 px remain below a 720-high frame and the
    // expected frame sits at y 8 instead of 10.
    const Screen screens[] = {
        {"full HD at 100 %", {0, 0, 1920, 1080}, 1.0, 40, {10, 10, 1280, 720}},
        {"4K at 150 %", {0, 0, 3840, 2160}, 1.5, 60, {10, 10, 1280, 720}},
        {"laptop 1366x768", {0, 0, 1366, 768}, 1.0, 40, {10, 8, 1280, 720}},
        {"full HD at 150 %", {0, 0, 1920, 1080}, 1.5, 40, {0, 0, 1280, 693}},
        {"1600x1000 at 150 %", {0, 0, 1600, 1000}, 1.5, 40, {0, 0, 1066, 640}},
        {"1440p at 200 %", {0, 0, 2560, 1440}, 2.0, 48, {0, 0, 1280, 696}},
        {"netbook, task bar at the left", {0, 0, 1024, 600}, 1.0, -60, {60, 0, 964, 600}},
        {"second monitor on the right", {1920, 0, 1280, 1024}, 1.0, 0, {1920, 10, 1280, 720}},
        {"smaller than the minimum", {0, 0, 400, 300}, 1.0, 0, {0, 0, 400, 300}},
    };
    for (const Screen& s : screens) {
        const QRect available = availableOf(s);
        const QRect frame = window_geometry::initial(available);
        EXPECT_EQ(frame, s.expected)
            << s.name << " available " << available.x() << "," << available.y() << " "
            << available.width() << "x" << available.height();
        EXPECT_TRUE(available.contains(frame)) << s.name;
        const QSize minimum = window_geometry::minimumFor(available);
        EXPECT_GE(frame.width(), minimum.width()) << s.name;
        EXPECT_GE(frame.height(), minimum.height()) << s.name;
        EXPECT_TRUE(minimum.width() <= available.width() && minimum.height() <= available.height())
            << s.name;
    }
}

TEST(WindowGeometry, MinimumSizeIsSensibleOnOrdinaryScreens) {
    EXPECT_EQ(window_geometry::minimumFor(QRect(0, 0, 1920, 1040)), window_geometry::kMinimum);
    EXPECT_GE(window_geometry::kMinimum.width(), 400);
    EXPECT_GE(window_geometry::kMinimum.height(), 480);
    // A width of 300 is below the kMinimum width, which is at least 400, so the expected minimum
    // narrows to the available width.
    EXPECT_EQ(window_geometry::minimumFor(QRect(0, 0, 300, 900)), QSize(300, 560));
}

TEST(WindowGeometry, TheWindowOpensByTheRuleOnTheScreenItIsOn) {
    test::UiFixture fixture;
    CorvaneApp app(fixture.takeContainer());
    app.show();
    const QRect available = app.window()->screen()->availableGeometry();
    EXPECT_EQ(app.window()->geometry(), window_geometry::initial(available));
    EXPECT_EQ(app.window()->minimumSize(), window_geometry::minimumFor(available));
}

}  // namespace
}  // namespace corvane
