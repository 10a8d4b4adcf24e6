// The arithmetic of one band's draw steps, shared by every fill of the
// spectrum: where the draws of a loop row lie in the band's stream, and what
// the four steps of a frequency pair (i, j) add to which targets.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/portable_math.h"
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

// Pairs of one loop row whose amplitude laws and phases go through the math
// functions together: enough to fill the widest vectors several times.
inline constexpr int band_batch = 16;

// The four steps of pairs (i, j), j_first <= j < j_end, of a band of exponent
// e and weight s on an n x n mesh; row holds the draws of loop row i. Calls
// add(x, y, vr, vi) for every target, pair after pair, each pair's targets in
// the order they receive their addends: steps alpha, beta, gamma, delta, each
// first target then second. The eight targets of a pair are its images under
// the mesh's reflections and no other pair reaches any of them, so pairs may
// be applied in any order.
template <class Add>
inline void band_pairs(int n, double e, double s, int i, int j_first, int j_end, const float* row,
                       Add&& add) {
    constexpr double two_pi = 6.283185307179586;
    const int m = n - 1;  // reflections are N - 1 - a, not N - a
    const auto pass = static_cast<std::size_t>(i + 1);
    // The zero frequency's four steps take one draw each (row 0 holds only
    // pair (0, 0)); every other step takes band_step_draws.
    const std::size_t per = i == 0 ? 1 : band_step_draws;
    for (int j0 = j_first; j0 < j_end; j0 += band_batch) {
        const int count = j_end - j0 < band_batch ? j_end - j0 : band_batch;
        const auto ucount = static_cast<std::size_t>(count);
        // One amplitude law for a pair's four steps: its squared radius is
        // the same in all of them. The origin's law is unused (its amplitude
        // is 0), so 1 stands in for its radius.
        double r2[band_batch];
        double law[band_batch];
        // Steps alpha, beta, gamma, delta of a pair: draws at these offsets.
        double phase[4 * band_batch];
        double sine[4 * band_batch];
        double cosine[4 * band_batch];
        for (std::size_t t = 0; t < ucount; ++t) {
            const auto j = static_cast<std::size_t>(j0) + t;
            const std::int64_t ri = i;
            const auto rj = static_cast<std::int64_t>(j);
            r2[t] = (i == 0 && j == 0) ? 1.0 : static_cast<double>(ri * ri + rj * rj);
            const float* alpha = row + per * (2 * j);
            const float* gamma = row + per * (2 * pass + 2 * j);
            const float* steps[4] = {alpha, alpha + per, gamma, gamma + per};
            for (std::size_t q = 0; q < 4; ++q)
                phase[4 * t + q] =
                    (static_cast<double>(steps[q][0]) * 32767.0 / gauss_scale) * two_pi;
        }
        pow_each(r2, e, law, ucount);
        sincos_each(phase, sine, cosine, 4 * ucount);
        for (std::size_t t = 0; t < ucount; ++t) {
            const int j = j0 + static_cast<int>(t);
            const bool origin = (i == 0 && j == 0);
            const auto uj = static_cast<std::size_t>(j);
            const float* alpha = row + per * (2 * uj);
            const float* gamma = row + per * (2 * pass + 2 * uj);
            auto step = [&](std::size_t q, const float* d, int x1, int y1, int x2, int y2,
                            bool has_second) {
                double amplitude = 0.0;
                if (!origin) amplitude = law[t] * band_gauss_of(d + 1);
                const double vr = cosine[4 * t + q] * amplitude * s;
                const double vi = sine[4 * t + q] * amplitude * s;
                add(x1, y1, vr, vi);
                if (has_second) add(x2, y2, vr, vi);
            };
            step(0, alpha, j, i, m - j, m - i, !origin);
            step(1, alpha + per, i, j, m - i, m - j, !origin);
            step(2, gamma, j, m - i, m - j, i, true);
            step(3, gamma + per, i, m - j, m - i, j, true);
        }
    }
}

// The mesh keeps the Hermitian part H(x, y) = (X(x, y) + conj(X(-x, -y))) / 2
// of the spectrum X the steps add up, on its stored half y <= n/2 (the
// heights are the real part of X's transform, which is H's). A value v added
// to X at (x, y) reaches H twice: v / 2 at (x, y), its direct half, and
// conj(v) / 2 at (-x, -y), its mirror half. A band applies all its direct
// halves before all its mirror halves, so every stored value takes its
// addends in one order however the pairs are shared out: within one half no
// two pairs reach the same stored value.
enum class band_half { direct, mirror };

// Calls store(x, y, vr, vi) with the stored value the given half of v at
// (x, y) reaches and what it adds there, if that value is stored. X keeps
// no imaginary part at (n/2, 0), (0, n/2) and (n/2, n/2) (for even n the
// points that are their own conjugates), so there v adds its real part only.
template <class Store>
inline void add_half(band_half half, int n, int x, int y, double vr, double vi, Store&& store) {
    const int h = n / 2;
    if ((x == h && (y == 0 || y == h)) || (x == 0 && y == h)) vi = 0.0;
    if (half == band_half::direct) {
        if (2 * y <= n) store(x, y, 0.5 * vr, 0.5 * vi);
        return;
    }
    const int ym = y == 0 ? 0 : n - y;
    if (2 * ym <= n) store(x == 0 ? 0 : n - x, ym, 0.5 * vr, -0.5 * vi);
}

}  // namespace hevrit
