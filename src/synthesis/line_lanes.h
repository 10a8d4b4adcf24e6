// What the passes that run along the lines of a field share: a line of
// heights widened to double with its neighbours beyond the ends, and two
// doubles side by side (a vector register of every 64-bit machine) that the
// lines' loops are written over, so that they run on the vector unit
// whatever it is. Each lane's sum, product, quotient, comparison and select
// is the one the scalar code makes, bit for bit; a select takes the place
// of a branch, which the compiler would not turn into one itself where the
// branch guards a division or a store.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "synthesis/drainage.h"

namespace hevrit::lanes {

using doubles = double __attribute__((vector_size(2 * sizeof(double))));
using masks = std::int64_t __attribute__((vector_size(2 * sizeof(std::int64_t))));
inline constexpr int width = 2;

inline doubles load(const double* p) {
    doubles v;
    std::memcpy(&v, p, sizeof v);
    return v;
}
inline void store(double* p, doubles v) {
    std::memcpy(p, &v, sizeof v);
}
inline doubles splat(double x) {
    return doubles{x, x};
}

// Line x of g's heights in double at line[1..n]; line[0] and line[n + 1]
// hold the neighbours beyond the ends: the other end's sample with wrap,
// the end's own without (where the end samples are outlets, whose results
// the passes set aside).
inline void load_line(const drainage::grid& g, int x, double* line) {
    const int n = g.n;
    const std::size_t row = static_cast<std::size_t>(x) * static_cast<std::size_t>(n);
    if (g.stride == 1) {
        const float* h = g.h + row;
        for (int y = 0; y < n; ++y) line[y + 1] = h[y];
    } else {
        for (int y = 0; y < n; ++y) line[y + 1] = g[row + static_cast<std::size_t>(y)];
    }
    line[0] = g.wrap ? line[n] : line[1];
    line[n + 1] = g.wrap ? line[1] : line[n];
}

}  // namespace hevrit::lanes
