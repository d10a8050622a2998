#pragma once

// The geometric fits from code units to pixels: an affine map from three marker centres, a
// perspective map (homography) from four, and the small linear solvers behind them.

#include <array>
#include <optional>

#include "norrin_visual_code/visual_code_point.h"

namespace norrin::visual_code_stages {

// Affine map [a0 … a5]: x = a0·u + a1·v + a2, y = a3·u + a4·v + a5.
using Affine = std::array<double, 6>;
// Homography [h0 … h7] with h8 = 1.
using Homography = std::array<double, 8>;

// Below this |determinant| three marker points are taken as collinear.
inline constexpr double kSingularDeterminant = 1e-9;
// Below this pivot the perspective system is taken as singular.
inline constexpr double kSmallestPivot = 1e-12;
// Below this |w| a mapped point lies at (or near) infinity.
inline constexpr double kSmallestProjectiveWeight = 1e-9;

// Determinant of a 3 × 3 matrix by cofactor expansion along the first row.
double det3(const std::array<std::array<double, 3>, 3>& m);
// Cramer's rule for m·x = rhs given det(m) ≠ 0.
std::array<double, 3> solve3(const std::array<std::array<double, 3>, 3>& m,
                             const std::array<double, 3>& rhs, double det);
// The affine map taking the three source points to the three destination points, or none.
std::optional<Affine> solveAffine(const std::array<Point, 3>& src, const std::array<Point, 3>& dst);
// Gauss–Jordan with partial pivoting on an 8 × 8 system, or none when a pivot is below 1e-12.
std::optional<Homography> solveLinear(std::array<std::array<double, 8>, 8> a,
                                      std::array<double, 8> rhs);
// The homography taking four source points to four destination points, or none.
std::optional<Homography> solveHomography(const std::array<Point, 4>& src,
                                          const std::array<Point, 4>& dst);
// Applies a homography; (0, 0) for a point at (or near) infinity.
Point mapHomography(const Homography& h, double u, double v);

}  // namespace norrin::visual_code_stages
