// Impact craters stamped one after another into the [-1, 1] field: a
// spherical bowl with a Gaussian rim, blended into a subdued copy of the
// terrain beneath it, with every centre, size and local mean drawn from the
// run's one random stream.
#include "synthesis/craters.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>

#include "core/portable_math.h"
#include "random/ranmar.h"
#include "run/workers.h"

double rim_radius = 0.0;
double rim_height = 0.0;

namespace {

// 35.25 degrees: the wall slope of the bowl at the rim crest.
constexpr double rim_angle = 0.6152285613280012;

// x mod n with a result in 0..n-1 for any x, also many times n away.
std::int64_t wrap_index(std::int64_t x, std::int64_t n) {
    if (x >= 0 && x < n) return x;
    const std::int64_t r = x % n;
    return r < 0 ? r + n : r;
}

// The profile and the blend with the square root of v given; for v >= 0
// both roots are the same number, so a pair needs only one.
double profile_at(double v, double s) {
    if (s > rim_radius) {
        const double d = s - rim_radius;
        return rim_height * portable_exp(-50.0 * (d * d));
    }
    return 0.85 - std::sqrt(1.0 - v);
}

double blend_at(double v, double r) {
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
    complex_mesh& mesh;
    std::int64_t n;
    bool wrap;

    // The sample index of (x, y), or false when wrap is off and (x, y) lies
    // outside the mesh.
    bool locate(std::int64_t x, std::int64_t y, std::size_t& k) const {
        if (wrap) {
            x = wrap_index(x, n);
            y = wrap_index(y, n);
        } else if (x < 0 || x >= n || y < 0 || y >= n) {
            return false;
        }
        k = static_cast<std::size_t>(x * n + y);
        return true;
    }
};

// Blends the terrain at sample k towards the subdued base relief with weight
// 1 - b and adds the crater height w. Reads Re as it is now, so a sample
// reached twice by one crater builds on its first update.
inline void blend_sample(complex_mesh& m, const crater& c, std::size_t k, double w, double b,
                         double keep) {
    m.re(k) = crater_update(m.re(k), m.im(k), w, b, keep, c.mean_cur, c.mean_base);
}

// Samples the disc for the local means: candidates (dx, dy) are drawn until
// `wanted` of them have been accepted. Candidates are drawn in batches of at
// most the acceptances still missing, so no draw is taken past the last
// acceptance, and the samples of a batch are read after it has been drawn,
// so that their scattered loads overlap; the sums run in acceptance order.
void sample_means(const mesh_view& view, crater& c, std::int64_t radius, std::int64_t wanted) {
    constexpr std::int64_t max_batch = 32;
    std::size_t picked[max_batch];
    double sum_cur = 0.0;
    double sum_base = 0.0;
    for (std::int64_t accepted = 0; accepted < wanted;) {
        const std::int64_t batch = std::min(wanted - accepted, max_batch);
        std::int64_t got = 0;
        for (std::int64_t t = 0; t < batch; ++t) {
            // Both draws for every candidate, accepted or not.
            const std::int64_t dx = draw_crater_offset(radius);
            const std::int64_t dy = draw_crater_offset(radius);
            if (dx * dx + dy * dy > radius * radius) continue;
            std::size_t k = 0;
            if (!view.locate(c.cx + dx, c.cy + dy, k)) continue;
            picked[got++] = k;
        }
        for (std::int64_t t = 0; t < got; ++t) {
            sum_cur += static_cast<double>(view.mesh.re(picked[t]));
            sum_base += static_cast<double>(view.mesh.im(picked[t]));
        }
        accepted += got;
    }
    c.mean_cur = sum_cur / static_cast<double>(wanted);
    c.mean_base = sum_base / static_cast<double>(wanted);
}

// Stamps the positions of octant pair (j, k), j >= 1, 0 <= k <= j, and
// returns false, stamping nothing, when the pair lies outside the disc. The
// profile and the blend are evaluated once for all of its positions.
bool stamp_pair(const mesh_view& view, const crater& c, double depth, double rd, std::int64_t j,
                std::int64_t k) {
    const double v = static_cast<double>(j * j + k * k) / rd / rd;
    if (v > 1.0) return false;
    const double root = std::sqrt(v);
    const double w = depth * profile_at(v, root);
    const double b = blend_at(v, root);
    const double keep = 1.0 - b;
    complex_mesh& m = view.mesh;
    if (c.inside) {
        const std::int64_t n = view.n;
        visit_pair_positions(c.cx, c.cy, j, k, [&](std::int64_t x, std::int64_t y) {
            blend_sample(m, c, static_cast<std::size_t>(x * n + y), w, b, keep);
        });
    } else {
        visit_pair_positions(c.cx, c.cy, j, k, [&](std::int64_t x, std::int64_t y) {
            std::size_t at = 0;
            if (view.locate(x, y, at)) blend_sample(m, c, at, w, b, keep);
        });
    }
    return true;
}

// Radius from which a crater's stamp is shared among the worker threads.
constexpr std::int64_t parallel_radius = 64;

void make_crater(const mesh_view& view, double depth_scale, double size_scale) {
    const std::int64_t n = view.n;
    const crater_plan plan = draw_crater(n, depth_scale, size_scale);
    crater c{};
    c.cx = plan.cx;
    c.cy = plan.cy;
    const std::int64_t radius = plan.radius;
    const double rd = static_cast<double>(radius);
    const double depth = plan.depth;
    const std::int64_t wanted = plan.wanted;
    sample_means(view, c, radius, wanted);
    c.inside = c.cx - radius >= 0 && c.cx + radius < n && c.cy - radius >= 0 && c.cy + radius < n;

    if (view.wrap && 2 * radius + 1 > n) {
        // The crater wraps onto itself: some samples are reached more than
        // once and build on their earlier update, so the pairs run in their
        // fixed order, j from R down, k from j down.
        for (std::int64_t j = radius; j >= 1; --j)
            for (std::int64_t k = j; k >= 0; --k) (void)stamp_pair(view, c, depth, rd, j, k);
    } else {
        // Every sample is reached at most once and its update depends only on
        // itself, so any order of the pairs gives the same field. Square tiles
        // of pairs keep the column-wise positions of an octant within a few
        // cache lines instead of striding across the whole crater.
        // v grows with j and with k, so a row of a tile ends at its first pair
        // outside the disc, and a tile whose first pair lies outside ends the
        // tiles of its band.
        constexpr std::int64_t tile = 16;
        auto stamp_band = [&](std::size_t band) {
            const std::int64_t j0 = 1 + static_cast<std::int64_t>(band) * tile;
            const std::int64_t j1 = std::min(radius, j0 + tile - 1);
            for (std::int64_t k0 = 0; k0 <= j1; k0 += tile) {
                bool tile_empty = true;
                for (std::int64_t j = std::max(j0, k0); j <= j1; ++j) {
                    const std::int64_t k1 = std::min(j, k0 + tile - 1);
                    std::int64_t k = k0;
                    while (k <= k1 && stamp_pair(view, c, depth, rd, j, k)) ++k;
                    if (k == k0) break;
                    tile_empty = false;
                }
                if (tile_empty) break;
            }
        };
        const auto bands = static_cast<std::size_t>((radius + tile - 1) / tile);
        // For the same reason bands of j may be stamped at the same time; a
        // large crater is worth the threads, a small one is not.
        if (radius >= parallel_radius) {
            for_each_block(bands, stamp_band);
        } else {
            for (std::size_t band = 0; band < bands; ++band) stamp_band(band);
        }
    }
    const double b0 = crater_blend(0.0);
    blend_sample(view.mesh, c, view.mesh.at(static_cast<int>(c.cx), static_cast<int>(c.cy)),
                 depth * crater_profile(0.0), b0, 1.0 - b0);
}

}  // namespace

void set_crater_rim() {
    double cosine = 0.0;
    portable_sincos(rim_angle, rim_radius, cosine);
    rim_height = 0.85 - cosine;
}

crater_plan draw_crater(std::int64_t n, double depth_scale, double size_scale) {
    const double nd = static_cast<double>(n);
    crater_plan c{};
    c.cx = static_cast<std::int64_t>(static_cast<double>(ran1()) * nd);
    c.cy = static_cast<std::int64_t>(static_cast<double>(ran1()) * nd);

    // Small craters dominate: s runs from size_scale at a draw of 0 down to
    // about 0.0000683 * size_scale.
    const double q = static_cast<double>(ran1()) + 0.1;
    const double s = 0.0001 * size_scale / q / q / q / q;
    // The command line keeps the largest radius within int; 64 bits hold
    // R*R and j*j + k*k for any such radius.
    c.radius = static_cast<std::int64_t>(0.15 * s * nd) + 3;
    const double rd = static_cast<double>(c.radius);

    const double a = portable_pow(rd / (0.15 * nd + 3.0), 0.9);
    const double d = portable_pow(nd / 256.0, 0.1);
    c.depth = ((a * depth_scale / 256.0) * d / 0.15) * 80.0;

    c.wanted = c.radius * c.radius / 5;
    if (c.wanted < 1) c.wanted = 1;
    return c;
}

std::int64_t draw_crater_offset(std::int64_t radius) {
    return static_cast<std::int64_t>(static_cast<double>(ran1()) * static_cast<double>(2 * radius) -
                                     static_cast<double>(radius));
}

void add_craters(complex_mesh& mesh, int count, int n, int wrap, double depth_scale,
                 double size_scale) {
    set_crater_rim();

    // Im keeps the field as it was before the first crater: every crater of
    // the call blends towards that base relief.
    const std::size_t samples = static_cast<std::size_t>(n) * static_cast<std::size_t>(n);
    for (std::size_t k = 0; k < samples; ++k) mesh.im(k) = mesh.re(k);

    const mesh_view view{mesh, n, wrap != 0};
    for (int made = 0; made < count; ++made) {
        make_crater(view, depth_scale, size_scale);
        const int done = made + 1;
        if (done % 1000 == 0) std::fputs(".", stdout);
        std::fflush(stdout);
    }
}

double crater_profile(double v) {
    return profile_at(v, std::sqrt(std::fabs(v)));
}

double crater_blend(double v) {
    return blend_at(v, std::sqrt(v));
}
