/*
 * Pins down the dot layout: twelve concentric rings from radius 0.40 to 0.95 in steps of 0.05,
 * each with n evenly spaced positions starting at angle 0. The five outer rings drop the positions
 * near the four markers, which leaves 899 slots in all. The file also checks the near-marker test
 * at its angular boundaries, and the markers' angles, their positions at radius 0.84 and their
 * draw sizes.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "norrin_visual_code/visual_code_format.h"

namespace norrin {
namespace {

constexpr double kDeg = 3.141592653589793 / 180.0;

TEST(VisualCodeFormat, SlotListMatchesTheRingTable) {
    const auto slots = VisualCodeFormat::buildSlots();
    ASSERT_EQ(slots.size(), 899u);
    EXPECT_EQ(slots.front().radius, 0.4);
    EXPECT_EQ(slots.front().angle, 0.0);

    // Ring sizes before thinning (n), after thinning (kept) and first slot index, innermost first.
    const struct {
        double radius;
        int n;
        int kept;
        int first;
    } rings[] = {{0.40, 50, 50, 0},    {0.45, 57, 57, 50},   {0.50, 63, 63, 107},
                 {0.55, 69, 69, 170},  {0.60, 75, 75, 239},  {0.65, 82, 82, 314},
                 {0.70, 88, 88, 396},  {0.75, 94, 72, 484},  {0.80, 101, 79, 556},
                 {0.85, 107, 84, 635}, {0.90, 113, 88, 719}, {0.95, 119, 92, 807}};
    // Each ring's first index is the running total of the kept counts before it (e.g. 484 = 396 +
    // 88), so a gap or overlap between rings fails here.
    std::size_t index = 0;
    for (const auto& ring : rings) {
        SCOPED_TRACE(ring.radius);
        ASSERT_EQ(index, static_cast<std::size_t>(ring.first));
        const double radius = slots[index].radius;
        EXPECT_NEAR(radius, ring.radius, 1e-12);
        EXPECT_EQ(slots[index].angle, 0.0);  // every ring starts on the +u axis
        int kept = 0;
        double previous = -1;
        // Rings are grouped by exact equality of radius, so every slot of a ring must carry the
        // identical double.
        while (index < slots.size() && slots[index].radius == radius) {
            EXPECT_GT(slots[index].angle, previous);
            EXPECT_LT(slots[index].angle, 2 * 3.141592653589793);
            // Every kept angle is a multiple of the ring's pitch 2π/n.
            const double step = slots[index].angle * ring.n / (2 * 3.141592653589793);
            EXPECT_NEAR(step, std::round(step), 1e-9);
            previous = slots[index].angle;
            ++kept;
            ++index;
        }
        EXPECT_EQ(kept, ring.kept);
    }
    EXPECT_EQ(index, slots.size());
    // The twelfth ring exists only thanks to the tolerance: its accumulated radius exceeds 0.95.
    EXPECT_GT(slots[807].radius, 0.95);
    EXPECT_LE(slots[807].radius, 0.95 + 1e-9);
}

TEST(VisualCodeFormat, OnlyTheOuterRingsAreThinnedAroundAllFourMarkers) {
    const auto slots = VisualCodeFormat::buildSlots();
    // Ring 7 (n = 94): the positions skipped are exactly 1–5, 21–26, 45–50 and 64–68.
    std::vector<int> kept;
    // Slots 484 to 555 are ring 7's 72 kept positions. Each angle is turned back into its position
    // number by rounding angle·94/2π.
    for (std::size_t i = 484; i <= 555; ++i) {
        kept.push_back(
            static_cast<int>(std::lround(slots[i].angle * 94 / (2 * 3.141592653589793))));
    }
    std::vector<int> skipped;
    // Walks positions 0–93 alongside the sorted kept list and collects the absent ones, 94 − 72 =
    // 22 of them.
    for (int i = 0, k = 0; i < 94; ++i) {
        if (k < static_cast<int>(kept.size()) && kept[k] == i) {
            ++k;
        } else {
            skipped.push_back(i);
        }
    }
    // At 360/94 ≈ 3.83° per position, these groups span about 3.8–19.1°, 80.4–99.6°, 172.3–191.5°
    // and 245.1–260.4°. Each group surrounds one of the markers at 10°, 90°, 182° and 254°.
    const std::vector<int> expected = {1,  2,  3,  4,  5,  21, 22, 23, 24, 25, 26,
                                       45, 46, 47, 48, 49, 50, 64, 65, 66, 67, 68};
    EXPECT_EQ(skipped, expected);
    // Ring 6 (radius 0.70) passes under the markers and is complete.
    EXPECT_EQ(slots[396].radius, slots[483].radius);
    EXPECT_NE(slots[483].radius, slots[484].radius);
}

TEST(VisualCodeFormat, NearMarkerBoundaries) {
    const struct {
        double angle;
        bool near;
    } cases[] = {
        {10 * kDeg, true},
        {2 * 3.141592653589793 + 10 * kDeg, true},  // taken modulo 2π
        {-350 * kDeg, true},                        // negative angles too
        {0.0, false},                               // exactly 10° from the 10° marker
        {20 * kDeg, false},                         // exactly 10° on the other side
        {0.1 * kDeg, true},                         // just inside
        {182 * kDeg, true},                         // the fourth marker counts
        {192.5 * kDeg, false},                      // outside the fourth marker's sector
        {171 * kDeg, false},
        {173 * kDeg, true},
        {254 * kDeg + 9.9 * kDeg, true},
        {264.5 * kDeg, false},
        {80.5 * kDeg, true},
        {79.5 * kDeg, false},
        {130 * kDeg, false},
    };
    // A point exactly 10° from a marker counts as outside. For example, 173° is 9° from the fourth
    // marker at 182° and counts as near, while 171° is 11° away and does not.
    for (const auto& c : cases) {
        EXPECT_EQ(VisualCodeFormat::nearMarker(c.angle), c.near) << c.angle / kDeg;
    }
}

TEST(VisualCodeFormat, MarkersInCodeOrder) {
    const auto angles = VisualCodeFormat::markerAnglesRad();
    EXPECT_EQ(angles[0], 90 * 3.141592653589793 / 180);
    EXPECT_EQ(angles[1], 10 * 3.141592653589793 / 180);
    EXPECT_EQ(angles[2], 254 * 3.141592653589793 / 180);
    EXPECT_EQ(VisualCodeFormat::kFourthMarkerAngle, 182 * 3.141592653589793 / 180);

    const auto points = VisualCodeFormat::codeMarkerPoints();
    // Each marker's position is (0.84 cos θ, 0.84 sin θ). For example, 10° gives 0.84·0.98481 =
    // 0.82724 and 0.84·0.17365 = 0.14586.
    const double expected[3][2] = {{0, 0.84}, {0.82724, 0.14586}, {-0.23154, -0.80746}};
    for (int i = 0; i < 3; ++i) {
        EXPECT_NEAR(points[i][0], expected[i][0], 1e-5);
        EXPECT_NEAR(points[i][1], expected[i][1], 1e-5);
    }
    const auto specs = VisualCodeFormat::allMarkerDrawSpecs();
    const double factors[4] = {1.34, 1.0, 1.0, 0.85};
    for (int i = 0; i < 4; ++i) {
        // A draw spec is {angle, radius, size factor}: first the three code markers in
        // markerAnglesRad's order, then the fourth marker.
        EXPECT_EQ(specs[i][0], i < 3 ? angles[i] : VisualCodeFormat::kFourthMarkerAngle);
        EXPECT_EQ(specs[i][1], 0.84);
        EXPECT_EQ(specs[i][2], factors[i]);
    }
}

}  // namespace
}  // namespace norrin
