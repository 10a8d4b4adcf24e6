// The stamp of one crater into the mesh, the kernel the crater stage
// schedules: the crater's shape (a spherical bowl with a Gaussian rim,
// blended into a subdued copy of the terrain beneath it), the local means
// it is blended with, and its octant pairs stamped whole, in fixed order,
// or tile by tile.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>

#include "core/portable_math.h"
#include "random/random_stream.h"
#include "synthesis/craters.h"
#include "synthesis/mesh.h"

namespace hevrit::crater_stamp {

// 35.25 degrees: the wall slope of the bowl at the rim crest.
constexpr double rim_angle = 0.6152285613280012;

struct rim {
    double radius;
    double height;
};

// Worked out once, on first use, and never changed.
inline const rim& crater_rim() {
    static const rim r = [] {
        double sine = 0.0;
        double cosine = 0.0;
        portable_sincos(rim_angle, sine, cosine);
        return rim{sine, 0.85 - cosine};
    }();
    return r;
}

// The profile and the blend with the square root of v given; for v >= 0
// both roots are the same number, so a pair needs only one.
inline double profile_at(double v, double s) {
    const rim& r = crater_rim();
    if (s > r.radius) {
        const double d = s - r.radius;
        return r.height * portable_exp(-50.0 * (d * d));
    }
    return 0.85 - std::sqrt(1.0 - v);
}

inline double blend_at(double v, double r) {
    const double d = r - 0.6;
    if (v > 0.36) return 1.0 - 0.9 * portable_exp(-30.0 * (d * d));
    return 0.1 * portable_exp(-25.0 * (d * d));
}

// Everything one crater needs to update a sample.
struct crater {
    std::int64_t cx, cy;  // centre, always inside the mesh
    double mean_cur;      // local mean of the current heights
    double mean_base;     // local mean of the heights before the first crater
    bool inside;          // the whole disc lies inside the mesh
};

struct mesh_view {
    height_view field;  // the heights the craters are stamped into
    const float* base;  // the heights before the first crater, n*n
    std::int64_t n;
    bool wrap;
    random_stream& rng;  // drawn from by one thread at a time, in stream order

    // The sample index of (x, y), or false when wrap is off and (x, y) lies
    // outside the mesh.
    bool locate(std::int64_t x, std::int64_t y, std::size_t& k) const {
        return sample_at(n, wrap, x, y, k);
    }
};

// Blends the terrain at sample k towards the subdued base relief with weight
// 1 - b and adds the crater height w. Reads the height as it is now, so a sample
// reached twice by one crater builds on its first update.
inline void blend_sample(const mesh_view& view, const crater& c, std::size_t k, double w, double b,
                         double keep) {
    float& h = view.field[k];
    h = crater_update(h, view.base[k], w, b, keep, c.mean_cur, c.mean_base);
}

// Radius from which a crater's stamp is shared among the worker threads.
constexpr std::int64_t parallel_radius = 64;

// Rows of pairs (values of j) per band of a stamp; bands are the pieces a
// wide crater's stamp is shared out in.
constexpr std::int64_t band_rows = 32;

inline std::size_t band_count(std::int64_t radius) {
    return static_cast<std::size_t>((radius + band_rows - 1) / band_rows);
}

// A wrapped crater wider than the mesh reaches some samples more than once.
inline bool overlaps_itself(const mesh_view& view, std::int64_t radius) {
    return view.wrap && 2 * radius + 1 > view.n;
}

// v of pair (j, k) as stamp_pair computes it: whether a pair lies in the
// disc is decided by this one expression everywhere.
inline bool pair_outside(std::int64_t j, std::int64_t k, double rd) {
    return static_cast<double>(j * j + k * k) / rd / rd > 1.0;
}

// The tiles of one band of j that reach into the disc, in order of k: a
// tile whose first pair lies outside ends them.
template <class Visit>
void band_tiles(std::int64_t radius, std::size_t band, Visit visit) {
    const double rd = static_cast<double>(radius);
    const std::int64_t j0 = 1 + static_cast<std::int64_t>(band) * band_rows;
    const std::int64_t j1 = std::min(radius, j0 + band_rows - 1);
    for (std::int64_t k0 = 0; k0 <= j1; k0 += band_rows) {
        if (pair_outside(std::max(j0, k0), k0, rd)) break;
        visit(j0, k0);
    }
}

// Samples the disc for the local means: candidates (dx, dy) are drawn until
// `wanted` of them have been accepted. Candidates are drawn in batches of at
// most the acceptances still missing, so no draw is taken past the last
// acceptance, and the samples of a batch are read after it has been drawn,
// so that their scattered loads overlap; the sums run in acceptance order.
void sample_means(const mesh_view& view, crater& c, std::int64_t radius, std::int64_t wanted);

// Stamps the pairs of a square tile: rows j from max(j0, k0) to j1, and in
// each k from k0 up to k0 + band_rows - 1 or j. v grows with j and with k,
// so a row ends at its first pair outside the disc, and a row whose first
// pair lies outside ends the tile. The exponentials of the profile and the
// blend are taken for the whole tile at once, in the batch functions,
// which give the same bits as profile_at and blend_at take one at a time;
// every other operation is theirs, in their order.
void stamp_tile(const mesh_view& view, const crater& c, std::int64_t radius, double depth,
                std::int64_t j0, std::int64_t k0);

// The crater's own sample, last in the fixed order. Apart from a crater
// that overlaps itself no pair reaches it, so it may also come first.
void stamp_centre(const mesh_view& view, const crater& c, double depth);

// Stamps a whole crater on the calling thread.
void stamp_whole(const mesh_view& view, const crater& c, std::int64_t radius, double depth);

}  // namespace hevrit::crater_stamp
