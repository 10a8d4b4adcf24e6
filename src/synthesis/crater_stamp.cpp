// The stamp kernel of the crater stage: local means, octant pairs, tiles.
#include "synthesis/crater_stamp.h"

namespace hevrit::crater_stamp {

namespace {

// Updates the positions of octant pair (j, k) with crater height w and
// blend weight b.
void stamp_positions(const mesh_view& view, const crater& c, std::int64_t j, std::int64_t k,
                     double w, double b) {
    const double keep = 1.0 - b;
    if (c.inside) {
        const std::int64_t n = view.n;
        visit_pair_positions(c.cx, c.cy, j, k, [&](std::int64_t x, std::int64_t y) {
            blend_sample(view, c, static_cast<std::size_t>(x * n + y), w, b, keep);
        });
    } else {
        visit_pair_positions(c.cx, c.cy, j, k, [&](std::int64_t x, std::int64_t y) {
            std::size_t at = 0;
            if (view.locate(x, y, at)) blend_sample(view, c, at, w, b, keep);
        });
    }
}

// Stamps the positions of octant pair (j, k), j >= 1, 0 <= k <= j, and
// returns false, stamping nothing, when the pair lies outside the disc. The
// profile and the blend are evaluated once for all of its positions.
bool stamp_pair(const mesh_view& view, const crater& c, double depth, double rd, std::int64_t j,
                std::int64_t k) {
    const double v = static_cast<double>(j * j + k * k) / rd / rd;
    if (v > 1.0) return false;
    const double root = std::sqrt(v);
    stamp_positions(view, c, j, k, depth * profile_at(v, root), blend_at(v, root));
    return true;
}

// Stamps the pairs of one band of j. Every sample is reached at most once
// and its update depends only on itself, so any order of the pairs, and of
// the tiles, gives the same field. Square tiles of pairs keep the
// column-wise positions of an octant within a few cache lines instead of
// striding across the whole crater.
void stamp_band(const mesh_view& view, const crater& c, std::int64_t radius, double depth,
                std::size_t band) {
    band_tiles(radius, band, [&](std::int64_t j0, std::int64_t k0) {
        stamp_tile(view, c, radius, depth, j0, k0);
    });
}

// Stamps a crater that overlaps itself: samples reached more than once
// build on their earlier update, so the pairs run in their fixed order, j
// from R down, k from j down, and the centre comes last.
void stamp_in_order(const mesh_view& view, const crater& c, std::int64_t radius, double depth) {
    const double rd = static_cast<double>(radius);
    for (std::int64_t j = radius; j >= 1; --j)
        for (std::int64_t k = j; k >= 0; --k) (void)stamp_pair(view, c, depth, rd, j, k);
    stamp_centre(view, c, depth);
}

}  // namespace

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
            const std::int64_t dx = draw_crater_offset(view.rng, radius);
            const std::int64_t dy = draw_crater_offset(view.rng, radius);
            if (dx * dx + dy * dy > radius * radius) continue;
            std::size_t k = 0;
            if (!view.locate(c.cx + dx, c.cy + dy, k)) continue;
            picked[got++] = k;
        }
        for (std::int64_t t = 0; t < got; ++t) {
            sum_cur += static_cast<double>(view.field[picked[t]]);
            sum_base += static_cast<double>(view.base[picked[t]]);
        }
        accepted += got;
    }
    c.mean_cur = sum_cur / static_cast<double>(wanted);
    c.mean_base = sum_base / static_cast<double>(wanted);
}

// Stamps the pairs of a square tile: rows j from max(j0, k0) to j1, and in
// each k from k0 up to k0 + band_rows - 1 or j. v grows with j and with k,
// so a row ends at its first pair outside the disc, and a row whose first
// pair lies outside ends the tile. The exponentials of the profile and the
// blend are taken for the whole tile at once, in the batch functions,
// which give the same bits as profile_at and blend_at take one at a time;
// every other operation is theirs, in their order.
void stamp_tile(const mesh_view& view, const crater& c, std::int64_t radius, double depth,
                std::int64_t j0, std::int64_t k0) {
    constexpr std::size_t most = band_rows * band_rows;
    double v[most], root[most], rim_arg[most], blend_arg[most], rim_e[most], blend_e[most];
    std::int64_t pj[most], pk[most];
    std::size_t m = 0;
    const double rd = static_cast<double>(radius);
    const std::int64_t j1 = std::min(radius, j0 + band_rows - 1);
    for (std::int64_t j = std::max(j0, k0); j <= j1; ++j) {
        const std::int64_t k1 = std::min(j, k0 + band_rows - 1);
        std::int64_t k = k0;
        for (; k <= k1; ++k) {
            const double vk = static_cast<double>(j * j + k * k) / rd / rd;
            if (vk > 1.0) break;
            const double s = std::sqrt(vk);
            v[m] = vk;
            root[m] = s;
            pj[m] = j;
            pk[m] = k;
            // As profile_at and blend_at form them; the rim's is not used
            // inside the crest.
            const double d_rim = s - crater_rim().radius;
            rim_arg[m] = -50.0 * (d_rim * d_rim);
            const double d_blend = s - 0.6;
            blend_arg[m] = vk > 0.36 ? -30.0 * (d_blend * d_blend) : -25.0 * (d_blend * d_blend);
            ++m;
        }
        if (k == k0) break;
    }
    if (m == 0) return;
    exp_each(rim_arg, rim_e, m);
    exp_each(blend_arg, blend_e, m);
    auto each_pair = [&](auto&& visit) {
        for (std::size_t t = 0; t < m; ++t) {
            const double profile = root[t] > crater_rim().radius ? crater_rim().height * rim_e[t]
                                                                 : 0.85 - std::sqrt(1.0 - v[t]);
            const double b = v[t] > 0.36 ? 1.0 - 0.9 * blend_e[t] : 0.1 * blend_e[t];
            const double w = depth * profile;
            const double keep = 1.0 - b;
            visit_pair_positions(c.cx, c.cy, pj[t], pk[t],
                                 [&](std::int64_t x, std::int64_t y) { visit(x, y, w, b, keep); });
        }
    };
    if (c.inside) {
        const std::int64_t n = view.n;
        each_pair([&](std::int64_t x, std::int64_t y, double w, double b, double keep) {
            blend_sample(view, c, static_cast<std::size_t>(x * n + y), w, b, keep);
        });
    } else {
        each_pair([&](std::int64_t x, std::int64_t y, double w, double b, double keep) {
            std::size_t at = 0;
            if (view.locate(x, y, at)) blend_sample(view, c, at, w, b, keep);
        });
    }
}

// The crater's own sample, last in the fixed order. Apart from a crater
// that overlaps itself no pair reaches it, so it may also come first.
void stamp_centre(const mesh_view& view, const crater& c, double depth) {
    const double b0 = crater_blend(0.0);
    blend_sample(view, c, static_cast<std::size_t>(c.cx * view.n + c.cy),
                 depth * crater_profile(0.0), b0, 1.0 - b0);
}

// Stamps a whole crater on the calling thread.
void stamp_whole(const mesh_view& view, const crater& c, std::int64_t radius, double depth) {
    if (overlaps_itself(view, radius)) {
        stamp_in_order(view, c, radius, depth);
        return;
    }
    for (std::size_t b = 0, bands = band_count(radius); b < bands; ++b)
        stamp_band(view, c, radius, depth, b);
    stamp_centre(view, c, depth);
}

}  // namespace hevrit::crater_stamp
