// Impact craters stamped into the [-1, 1] field, drawn from the run's one
// random stream.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/pool.h"
#include "core/progress.h"
#include "random/random_stream.h"
#include "synthesis/mesh.h"

namespace hevrit {

double rim_radius();  // normalised radius of the rim crest
double rim_height();  // profile height at the rim crest

// x mod n with a result in 0..n-1 for any x, also many times n away: where
// a wrapped crater's position lands on the mesh.
inline std::int64_t wrap_index(std::int64_t x, std::int64_t n) {
    if (x >= 0 && x < n) return x;
    const std::int64_t r = x % n;
    return r < 0 ? r + n : r;
}

// The sample index of (x, y) on a mesh of side n (wrapped when wrap is on),
// or false when wrap is off and (x, y) lies outside the mesh.
inline bool sample_at(std::int64_t n, bool wrap, std::int64_t x, std::int64_t y, std::size_t& k) {
    if (wrap) {
        x = wrap_index(x, n);
        y = wrap_index(y, n);
    } else if (x < 0 || x >= n || y < 0 || y >= n) {
        return false;
    }
    k = static_cast<std::size_t>(x * n + y);
    return true;
}

// The positions one axis of a crater's square, centre - radius to
// centre + radius, reaches on a mesh of side n: at most two ranges
// [first, last] within 0..n-1 (with wrap a square across the edge is cut
// there; without, it is clipped).
struct axis_span {
    int count = 0;
    std::int64_t first[2] = {0, 0};
    std::int64_t last[2] = {0, 0};
};

// The same for the positions lo .. hi (unwrapped) of any range; without
// wrap a range wholly off the mesh has no part.
inline axis_span span_of_positions(std::int64_t n, std::int64_t lo, std::int64_t hi, bool wrap) {
    axis_span r;
    r.count = 1;
    if (!wrap) {
        r.first[0] = lo < 0 ? 0 : lo;
        r.last[0] = hi > n - 1 ? n - 1 : hi;
        if (r.first[0] > r.last[0]) r.count = 0;
    } else if (hi - lo + 1 >= n) {
        // Wrapped at least once round: every position.
        r.first[0] = 0;
        r.last[0] = n - 1;
    } else if (lo >= 0 && hi < n) {
        r.first[0] = lo;
        r.last[0] = hi;
    } else {
        r.count = 2;
        r.first[0] = wrap_index(lo, n);
        r.last[0] = n - 1;
        r.first[1] = 0;
        r.last[1] = wrap_index(hi, n);
    }
    return r;
}

inline axis_span span_on_axis(std::int64_t n, std::int64_t centre, std::int64_t radius, bool wrap) {
    return span_of_positions(n, centre - radius, centre + radius, wrap);
}

// The crater count of a mesh size and density, truncated toward zero.
// Returns false when it does not fit an int.
bool crater_count(int n, double density, int& count);

// The relative size s of a crater whose size draw is d (0 <= d < 1), for
// the size factor size_scale: small craters dominate, s runs from
// size_scale at a draw of 0 down to about 0.0000683 * size_scale.
double crater_relative_size(double size_scale, double d);

// The reach 0.15 * s * N of a crater of relative size s on an n-wide mesh;
// its radius is the reach truncated, plus 3.
double crater_reach(std::int64_t n, double s);

struct crater_plan;

// Makes count craters one after another in the heights of field, with
// every centre, size and local mean drawn from rng; each blends towards a
// copy of the field before the first crater, n*n floats held while the
// stage runs. A dot of progress after every thousand craters.
void add_craters(const height_view& field, int count, bool wrap, double depth_scale,
                 double size_scale, random_stream& rng, worker_pool& pool, progress_sink& progress);

// Crater height at squared normalised radius v.
double crater_profile(double v);

// Share of the current terrain that remains at squared normalised radius v.
double crater_blend(double v);

// The pieces of one crater that every way of stamping it shares.

// What a crater's first three draws decide, taken from the stream in their
// fixed order: centre (slow index first), then size.
struct crater_plan {
    std::int64_t cx, cy;  // centre, inside the mesh
    std::int64_t radius;  // R, at least 3
    double depth;         // L, the depth factor
    std::int64_t wanted;  // M, the samples of the local means
};
crater_plan draw_crater(random_stream& rng, std::int64_t n, double depth_scale, double size_scale);

// One coordinate of a candidate offset for the local means, in -R..R.
std::int64_t draw_crater_offset(random_stream& rng, std::int64_t radius);

// The new height of a sample of current height cur and base height base,
// for crater height w, blend weight b and keep = 1 - b.
inline float crater_update(float cur, float base, double w, double b, double keep, double mean_cur,
                           double mean_base) {
    const double c = static_cast<double>(cur);
    const double bs = static_cast<double>(base);
    return static_cast<float>(b * c + w + keep * (mean_cur + (bs - mean_base) / 1.3));
}

// The positions octant pair (j, k) stands for, in their fixed order: four
// when k is 0 or j, else eight.
template <class Visit>
inline void visit_pair_positions(std::int64_t x, std::int64_t y, std::int64_t j, std::int64_t k,
                                 Visit visit) {
    visit(x + j, y + k);
    visit(x - k, y + j);
    visit(x - j, y - k);
    visit(x + k, y - j);
    if (k != 0 && k != j) {
        visit(x + k, y + j);
        visit(x - j, y + k);
        visit(x - k, y - j);
        visit(x + j, y - k);
    }
}

}  // namespace hevrit
