/*
 * Fits maps from code units to pixels. solveAffine builds a 3×3 system with rows (u, v, 1) from
 * three source points and solves it twice by Cramer's rule, once for the x coefficients and once
 * for the y. solveHomography writes the eight linear equations of a four-point perspective fit,
 * with h8 fixed at 1, and passes them to solveLinear's Gauss–Jordan elimination. mapHomography
 * then applies the result to single points.
 */
#include "norrin_visual_code/visual_code_geometry.h"

#include <cmath>
#include <utility>

namespace norrin::visual_code_stages {

double det3(const std::array<std::array<double, 3>, 3>& m) {
    return m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) -
           m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) +
           m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
}

std::array<double, 3> solve3(const std::array<std::array<double, 3>, 3>& m,
                             const std::array<double, 3>& rhs, double det) {
    std::array<double, 3> result{};
    for (int k = 0; k < 3; ++k) {
        // Column k of a copy is replaced by rhs, so result[k] = det(replaced) / det.
        auto replaced = m;
        for (int r = 0; r < 3; ++r) {
            replaced[r][k] = rhs[r];
        }
        result[k] = det3(replaced) / det;
    }
    return result;
}

std::optional<Affine> solveAffine(const std::array<Point, 3>& src,
                                  const std::array<Point, 3>& dst) {
    const std::array<std::array<double, 3>, 3> m = {
        {{src[0].x, src[0].y, 1.0}, {src[1].x, src[1].y, 1.0}, {src[2].x, src[2].y, 1.0}}};
    const double det = det3(m);
    // A NaN determinant fails the < test, so isfinite is what rejects it.
    if (det == 0 || std::fabs(det) < kSingularDeterminant || !std::isfinite(det)) {
        return std::nullopt;
    }
    const auto x = solve3(m, {dst[0].x, dst[1].x, dst[2].x}, det);
    const auto y = solve3(m, {dst[0].y, dst[1].y, dst[2].y}, det);
    return Affine{x[0], x[1], x[2], y[0], y[1], y[2]};
}

std::optional<Homography> solveLinear(std::array<std::array<double, 8>, 8> a,
                                      std::array<double, 8> rhs) {
    for (int i = 0; i < 8; ++i) {
        int pivot = i;
        double largest = std::fabs(a[i][i]);
        for (int j = i + 1; j < 8; ++j) {
            if (std::fabs(a[j][i]) > largest) {
                largest = std::fabs(a[j][i]);
                pivot = j;
            }
        }
        // Written negated so a NaN pivot also returns none.
        if (!(largest >= kSmallestPivot)) {
            return std::nullopt;
        }
        if (pivot != i) {
            std::swap(a[pivot], a[i]);
            std::swap(rhs[pivot], rhs[i]);
        }
        // Column i is cleared in every other row, above as well as below, so a ends up diagonal
        // and each unknown is rhs[j] / a[j][j].
        for (int j = 0; j < 8; ++j) {
            if (j == i) {
                continue;
            }
            const double factor = a[j][i] / a[i][i];
            if (factor == 0) {
                continue;
            }
            // Columns before i are already zero in row i, so starting at k = i skips only zeros.
            for (int k = i; k < 8; ++k) {
                a[j][k] -= factor * a[i][k];
            }
            rhs[j] -= factor * rhs[i];
        }
    }
    Homography h{};
    for (int j = 0; j < 8; ++j) {
        h[j] = rhs[j] / a[j][j];
    }
    return h;
}

std::optional<Homography> solveHomography(const std::array<Point, 4>& src,
                                          const std::array<Point, 4>& dst) {
    std::array<std::array<double, 8>, 8> a{};
    std::array<double, 8> rhs{};
    for (int i = 0; i < 4; ++i) {
        const double u = src[i].x;
        const double v = src[i].y;
        const double x = dst[i].x;
        const double y = dst[i].y;
        // x = (h0·u + h1·v + h2) / (h6·u + h7·v + 1), multiplied out, gives h0·u + h1·v + h2 −
        // h6·u·x − h7·v·x = x. The next row does the same for y.
        a[2 * i] = {u, v, 1, 0, 0, 0, -u * x, -v * x};
        rhs[2 * i] = x;
        a[2 * i + 1] = {0, 0, 0, u, v, 1, -u * y, -v * y};
        rhs[2 * i + 1] = y;
    }
    return solveLinear(a, rhs);
}

Point mapHomography(const Homography& h, double u, double v) {
    // With h6 = h7 = 0, w is 1 and the map is plain affine.
    const double w = h[6] * u + h[7] * v + 1;
    if (w == 0 || std::fabs(w) < kSmallestProjectiveWeight) {
        return {0, 0};
    }
    return {(h[0] * u + h[1] * v + h[2]) / w, (h[3] * u + h[4] * v + h[5]) / w};
}

}  // namespace norrin::visual_code_stages
