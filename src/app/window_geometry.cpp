/*
 * Derives the window's opening frame and its minimum size from the screen's free area, bounding
 * both by that area.
 */
#include "app/window_geometry.h"

#include <algorithm>

namespace corvane::window_geometry {

QSize minimumFor(const QRect& available) {
    return kMinimum.boundedTo(available.size());
}

QRect initial(const QRect& available) {
    // An empty area counts as no information and keeps the preferred frame.
    if (available.isEmpty() || available.contains(kPreferred)) {
        return kPreferred;
    }
    const QSize size = kPreferred.size().boundedTo(available.size());
    // QRect's right() is left + width - 1, hence the +1. For a free area of (0, 0, 1024, 600), x
    // is clamp(10, 0, 0) = 0 and the frame is (0, 0, 1024, 600).
    const int x =
        std::clamp(kPreferred.x(), available.left(), available.right() + 1 - size.width());
    const int y =
        std::clamp(kPreferred.y(), available.top(), available.bottom() + 1 - size.height());
    return {QPoint(x, y), size};
}

}  // namespace corvane::window_geometry
