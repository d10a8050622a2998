#pragma once

#include <QRect>
#include <QSize>

namespace corvane {

// Where the window opens. Every start uses the same rule; nothing is remembered between starts.
namespace window_geometry {

// The preferred frame: 1280 × 720 logical units at (10, 10).
inline constexpr QRect kPreferred{10, 10, 1280, 720};
// The smallest window in which every page still lays out without overlaps.
inline constexpr QSize kMinimum{480, 560};

// The preferred frame when it lies inside `available` (the screen's area free of task bars, in
// logical units); otherwise the largest size up to 1280 × 720 that fits, moved inside the area
// as little as possible. A screen smaller than the minimum gets the whole area.
QRect initial(const QRect& available);

// The minimum size on a screen whose free area is `available`: `kMinimum`, or less when the
// screen is smaller still.
QSize minimumFor(const QRect& available);

}  // namespace window_geometry
}  // namespace corvane
