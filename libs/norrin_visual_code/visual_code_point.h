#pragma once

#include <cmath>

namespace norrin::visual_code_stages {

// A point in code units (u, v; v up) or in pixels of a grey image (x, y; y down).
struct Point {
    double x = 0.0;  // u, or the column
    double y = 0.0;  // v, or the row

    friend bool operator==(const Point&, const Point&) = default;
};

// Euclidean distance between two points.
inline double distXY(const Point& a, const Point& b) {
    const double dx = a.x - b.x;
    const double dy = a.y - b.y;
    return std::sqrt(dx * dx + dy * dy);
}

}  // namespace norrin::visual_code_stages
