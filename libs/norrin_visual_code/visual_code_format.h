#pragma once

#include <array>
#include <vector>

namespace norrin {

// One dot position of the circular code, in code units (radius 1 = the code radius).
struct VisualCodeSlot {
    double radius = 0.0;  // ring radius in code units (one of the twelve ring radii)
    double angle = 0.0;   // angle in radians, counter-clockwise from +u, in [0, 2π)
};

// The fixed geometry of the circular code: markers and the ordered list of dot slots.
// Static members only; every call builds a fresh list.
class VisualCodeFormat {
  public:
    // Number of codeword bits carried by the slots (101 bytes).
    static constexpr int kDataBits = 808;
    // Number of slots that buildSlots() yields (the last 91 carry no data).
    static constexpr int kSlotCount = 899;
    // π as the code's arithmetic uses it.
    static constexpr double kPi = 3.141592653589793;
    // 2π as the code's arithmetic uses it.
    static constexpr double kTwoPi = 6.283185307179586;
    // Distance between neighbouring rings, and the dot pitch along a ring, in code units.
    static constexpr double kRingSpacing = 0.05;
    // Distance of every marker centre from the code centre, in code units.
    static constexpr double kMarkerDistance = 0.84;
    // Angle of the fourth (orientation-free) marker in radians (182°).
    static constexpr double kFourthMarkerAngle = 3.1764992386296798;
    // Radius of the fourth marker's disc relative to a code marker's.
    static constexpr double kFourthMarkerFactor = 0.85;

    // The three code-marker angles in radians, in the order 90°, 10°, 254°.
    static std::array<double, 3> markerAnglesRad();
    // The three code-marker centres (u, v) in code units, same order.
    static std::array<std::array<double, 2>, 3> codeMarkerPoints();
    // The four markers to draw as [angle, distance, size factor]: the code markers, then the
    // fourth.
    static std::array<std::array<double, 3>, 4> allMarkerDrawSpecs();
    // The ordered list of the 899 slots, innermost ring first, increasing angle within a ring.
    static std::vector<VisualCodeSlot> buildSlots();
    // True when the angle lies strictly within 10° of one of the four marker angles (mod 2π).
    static bool nearMarker(double angle);

    // Converts degrees to radians as the code does: degrees × π / 180.
    static double degreesToRadians(double degrees) { return degrees * kPi / 180.0; }
};

}  // namespace norrin
