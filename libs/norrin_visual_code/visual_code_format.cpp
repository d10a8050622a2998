/*
 * Defines the circular code's geometry in code units: the angles and positions of the three code
 * markers, the draw specifications of all four markers, and the data-dot slots. buildSlots lays
 * slots on concentric rings and uses nearMarker to leave the outer rings free where a marker sits.
 * The marker points and angles are the common reference used by the detector's shape matching.
 */
#include "norrin_visual_code/visual_code_format.h"

#include <algorithm>
#include <cmath>

#include "norrin_visual_code/visual_code_rounding.h"

namespace norrin {

std::array<double, 3> VisualCodeFormat::markerAnglesRad() {
    return {degreesToRadians(90.0), degreesToRadians(10.0), degreesToRadians(254.0)};
}

// Converts each marker angle to Cartesian coordinates at kMarkerDistance from the centre.
std::array<std::array<double, 2>, 3> VisualCodeFormat::codeMarkerPoints() {
    std::array<std::array<double, 2>, 3> points{};
    const auto angles = markerAnglesRad();
    for (std::size_t i = 0; i < angles.size(); ++i) {
        points[i] = {kMarkerDistance * std::cos(angles[i]), kMarkerDistance * std::sin(angles[i])};
    }
    return points;
}

// Each entry holds an angle, a distance from the centre and a size factor. Code marker 0 is drawn
// 1.34 times larger than markers 1 and 2.
std::array<std::array<double, 3>, 4> VisualCodeFormat::allMarkerDrawSpecs() {
    const auto angles = markerAnglesRad();
    return {{{angles[0], kMarkerDistance, 1.34},
             {angles[1], kMarkerDistance, 1.0},
             {angles[2], kMarkerDistance, 1.0},
             {kFourthMarkerAngle, kMarkerDistance, kFourthMarkerFactor}}};
}

bool VisualCodeFormat::nearMarker(double angle) {
    const auto code = markerAnglesRad();
    const double markers[4] = {code[0], code[1], code[2], kFourthMarkerAngle};
    const double limit = 10.0 * kPi / 180.0;
    for (const double marker : markers) {
        // The difference is wrapped to the shorter way round the circle. For example, an angle of
        // 355° against the marker at 10° gives 345°, which becomes 15° and so is not near.
        double d = std::fabs(angle - marker);
        d = std::fmod(d, kTwoPi);
        if (d < 0) {
            d += kTwoPi;
        }
        if (d > kPi) {
            d = kTwoPi - d;
        }
        if (d < limit) {
            return true;
        }
    }
    return false;
}

std::vector<VisualCodeSlot> VisualCodeFormat::buildSlots() {
    std::vector<VisualCodeSlot> slots;
    slots.reserve(kSlotCount);
    // The 1e-9 tolerance keeps the 0.95 ring even when the repeated additions overshoot it
    // slightly.
    for (double rho = 0.4; rho <= 0.95 + 1e-9; rho += kRingSpacing) {
        // The number of slots on a ring is its circumference divided by the ring spacing, so the
        // slots are spaced about the same as the rings, with at least 8 on every ring.
        const long n = std::max(8L, roundHalfAway(rho * kTwoPi / kRingSpacing));
        for (long i = 0; i < n; ++i) {
            const double theta = (static_cast<double>(i) * kTwoPi) / static_cast<double>(n);
            // Only rings at rho 0.74 or more lose slots near markers, so the inner rings stay
            // complete.
            if (rho >= 0.74 && nearMarker(theta)) {
                continue;
            }
            slots.push_back({rho, theta});
        }
    }
    return slots;
}

}  // namespace norrin
