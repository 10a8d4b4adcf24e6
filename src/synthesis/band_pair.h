// The arithmetic of one band's draw steps, shared by every fill of the
// spectrum: where the draws of a loop row lie in the band's stream, and what
// the four steps of a frequency pair (i, j) add to which targets.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>

#include "random/random_stream.h"

namespace hevrit {

// The draws of one step start with its phase; all but the four steps of the
// zero frequency follow it with the four draws of their Gaussian weight.
inline constexpr std::size_t band_step_draws = 5;

// Index of the first draw of loop row i within a band: row 0 holds the four
// single-draw steps of the zero frequency, row i > 0 holds 4(i + 1) steps.
inline std::size_t band_row_first_draw(std::size_t i) {
    return i == 0 ? 0 : 4 + band_step_draws * 4 * (i * (i + 1) / 2 - 1);
}

inline std::size_t band_row_draws(std::size_t i) {
    return i == 0 ? 4 : band_step_draws * 4 * (i + 1);
}

// The same sums as gauss() on four draws taken from the stream beforehand.
inline double band_gauss_of(const float* d) {
    double sum = 0.0;
    for (int k = 0; k < 4; ++k) sum += static_cast<double>(d[k]) * 32767.0;
    return gauss_fac * sum - gauss_add;
}

// The four steps of pair (i, j) of a band of exponent e and weight s on an
// n x n mesh; row holds the draws of loop row i. Calls add(x, y, vr, vi) for
// every target in the order the targets receive their addends: steps alpha,
// beta, gamma, delta, each first target then second. The eight targets of a
// pair are its images under the mesh's reflections and no other pair reaches
// any of them, so pairs may be applied in any order.
template <class Add>
inline void band_pair(int n, double e, double s, int i, int j, const float* row, Add&& add) {
    constexpr double two_pi = 6.283185307179586;
    const int m = n - 1;  // reflections are N - 1 - a, not N - a
    const bool origin = (i == 0 && j == 0);
    // One amplitude law for the four steps: the pair's squared radius is the
    // same in all of them.
    const std::int64_t r2 = std::int64_t{i} * i + std::int64_t{j} * j;
    const double law = origin ? 0.0 : std::pow(static_cast<double>(r2), e);
    const auto uj = static_cast<std::size_t>(j);
    const auto pass = static_cast<std::size_t>(i + 1);
    const std::size_t per = origin ? 1 : band_step_draws;
    const float* alpha = row + per * (2 * uj);
    const float* beta = alpha + per;
    const float* gamma = row + per * (2 * pass + 2 * uj);
    const float* delta = gamma + per;
    auto step = [&](const float* d, int x1, int y1, int x2, int y2, bool has_second) {
        const double phase = (static_cast<double>(d[0]) * 32767.0 / gauss_scale) * two_pi;
        double amplitude = 0.0;
        if (!origin) amplitude = law * band_gauss_of(d + 1);
        const double vr = std::cos(phase) * amplitude * s;
        const double vi = std::sin(phase) * amplitude * s;
        add(x1, y1, vr, vi);
        if (has_second) add(x2, y2, vr, vi);
    };
    step(alpha, j, i, m - j, m - i, !origin);
    step(beta, i, j, m - i, m - j, !origin);
    step(gamma, j, m - i, m - j, i, true);
    step(delta, i, m - j, m - i, j, true);
}

}  // namespace hevrit
