// Impact craters stamped into the [-1, 1] field as if one after another: a
// spherical bowl with a Gaussian rim, blended into a subdued copy of the
// terrain beneath it, with every centre, size and local mean drawn from the
// run's one random stream. The draws are taken in stream order; craters
// that cannot meet are stamped at the same time.
#include "synthesis/craters.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "core/portable_math.h"
#include "random/ranmar.h"
#include "run/team.h"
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

// Rows of pairs (values of j) per band of a stamp; bands are the pieces a
// wide crater's stamp is shared out in.
constexpr std::int64_t band_rows = 16;

std::size_t band_count(std::int64_t radius) {
    return static_cast<std::size_t>((radius + band_rows - 1) / band_rows);
}

// A wrapped crater wider than the mesh reaches some samples more than once.
bool overlaps_itself(const mesh_view& view, std::int64_t radius) {
    return view.wrap && 2 * radius + 1 > view.n;
}

// Stamps the pairs of one band of j. Every sample is reached at most once
// and its update depends only on itself, so any order of the pairs, and of
// the bands, gives the same field. Square tiles of pairs keep the
// column-wise positions of an octant within a few cache lines instead of
// striding across the whole crater. v grows with j and with k, so a row of
// a tile ends at its first pair outside the disc, and a tile whose first
// pair lies outside ends the tiles of its band.
void stamp_band(const mesh_view& view, const crater& c, std::int64_t radius, double depth,
                std::size_t band) {
    constexpr std::int64_t tile = band_rows;
    const double rd = static_cast<double>(radius);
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
}

// The crater's own sample, last in the fixed order. Apart from a crater
// that overlaps itself no pair reaches it, so it may also come first.
void stamp_centre(const mesh_view& view, const crater& c, double depth) {
    const double b0 = crater_blend(0.0);
    blend_sample(view.mesh, c, view.mesh.at(static_cast<int>(c.cx), static_cast<int>(c.cy)),
                 depth * crater_profile(0.0), b0, 1.0 - b0);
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

// A crater too wide for the candidate store: drawn, measured and stamped
// one after another in the stream, with its bands shared by the team.
void make_crater_alone(const mesh_view& view, const crater_plan& plan, worker_team& team) {
    crater c{};
    c.cx = plan.cx;
    c.cy = plan.cy;
    sample_means(view, c, plan.radius, plan.wanted);
    c.inside = c.cx - plan.radius >= 0 && c.cx + plan.radius < view.n &&
               c.cy - plan.radius >= 0 && c.cy + plan.radius < view.n;
    if (overlaps_itself(view, plan.radius)) {
        stamp_in_order(view, c, plan.radius, plan.depth);
        return;
    }
    team.run(band_count(plan.radius),
             [&](std::size_t b) { stamp_band(view, c, plan.radius, plan.depth, b); });
    stamp_centre(view, c, plan.depth);
}

// The positions one axis of a crater's square reaches: at most two ranges
// [first, last] within 0..N-1 (a wrapped square is cut at the edge).
struct axis_span {
    int count = 0;
    std::int64_t first[2] = {0, 0};
    std::int64_t last[2] = {0, 0};
};

axis_span span_on_axis(const mesh_view& view, std::int64_t centre, std::int64_t radius) {
    const std::int64_t n = view.n;
    const std::int64_t lo = centre - radius;
    const std::int64_t hi = centre + radius;
    axis_span r;
    r.count = 1;
    if (!view.wrap) {
        r.first[0] = std::max<std::int64_t>(lo, 0);
        r.last[0] = std::min(hi, n - 1);
    } else if (hi - lo + 1 >= n) {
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

// Craters drawn ahead of their stamp, in stream order, and put into waves.
// Everything a crater reads or writes, its local-mean samples and its stamp,
// lies in the square of side 2R + 1 around its centre. Two craters whose
// squares share no sample commute: whichever comes first, every sample sees
// the same updates in the same order. The mesh is cut into a coarse grid of
// cells, and a crater's wave is one more than the last wave of every cell
// its square touches, so a crater comes after every earlier crater it may
// meet, and the craters of one wave meet none of each other. Stamping the
// waves in order, the craters of a wave in any order and on any thread,
// gives the field of the craters stamped one after another.
class crater_waves {
public:
    // Candidates kept at once (16 MiB) and craters kept at once: beyond
    // either, the craters drawn so far are stamped before more are drawn.
    static constexpr std::size_t max_candidates = std::size_t{1} << 21;
    static constexpr std::size_t max_craters = std::size_t{1} << 16;

    crater_waves(const mesh_view& view, worker_team& team)
        : view_(view), team_(team), cells_(std::min<std::int64_t>(view.n, 64)),
          cell_wave_(static_cast<std::size_t>(cells_ * cells_), 0) {}

    // Draws the next crater of the stream; stamps what is drawn when the
    // store is full.
    void draw(double depth_scale, double size_scale) {
        const crater_plan plan = draw_crater(view_.n, depth_scale, size_scale);
        const auto wanted = static_cast<std::size_t>(plan.wanted);
        if (wanted > max_candidates) {
            stamp_all();
            make_crater_alone(view_, plan, team_);
            return;
        }
        if (candidates_.size() + wanted > max_candidates || pending_.size() == max_craters)
            stamp_all();
        pending p{};
        p.c.cx = plan.cx;
        p.c.cy = plan.cy;
        p.c.inside = plan.cx - plan.radius >= 0 && plan.cx + plan.radius < view_.n &&
                     plan.cy - plan.radius >= 0 && plan.cy + plan.radius < view_.n;
        p.radius = plan.radius;
        p.depth = plan.depth;
        p.first = candidates_.size();
        p.wanted = wanted;
        draw_candidates(plan);
        p.wave = assign_wave(plan);
        waves_ = std::max(waves_, p.wave + 1);
        pending_.push_back(p);
    }

    // Stamps every crater drawn and not yet stamped.
    void stamp_all();

private:
    struct pending {
        crater c;
        std::int64_t radius;
        double depth;
        std::size_t first;   // its accepted candidates: candidates_[first, first + wanted)
        std::size_t wanted;
        std::uint32_t wave;
    };

    // The candidates of the local means, drawn as sample_means draws them:
    // both offsets of every candidate, the batches never longer than the
    // acceptances still missing, so that no draw is taken past the last
    // acceptance. The sample index of every accepted one is kept. Whether a
    // candidate is accepted is a coin toss to the processor, so every
    // candidate is stored and only the accepted ones advance the store.
    void draw_candidates(const crater_plan& plan) {
        const std::size_t have = candidates_.size();
        candidates_.resize(have + static_cast<std::size_t>(plan.wanted));
        std::size_t* out = candidates_.data() + have;
        const std::int64_t n = view_.n;
        if (!view_.wrap) {
            draw_accepted(plan, n, out, [n](std::int64_t& x, std::int64_t& y) {
                return static_cast<std::uint64_t>(x) < static_cast<std::uint64_t>(n) &&
                       static_cast<std::uint64_t>(y) < static_cast<std::uint64_t>(n);
            });
        } else if (plan.radius < n) {
            // Within one mesh of the centre: one correction wraps.
            draw_accepted(plan, n, out, [n](std::int64_t& x, std::int64_t& y) {
                x += x < 0 ? n : 0;
                x -= x >= n ? n : 0;
                y += y < 0 ? n : 0;
                y -= y >= n ? n : 0;
                return true;
            });
        } else {
            draw_accepted(plan, n, out, [n](std::int64_t& x, std::int64_t& y) {
                x = wrap_index(x, n);
                y = wrap_index(y, n);
                return true;
            });
        }
    }

    // place maps a candidate's position onto the mesh and says whether it
    // lies there.
    template <class Place>
    static void draw_accepted(const crater_plan& plan, std::int64_t n, std::size_t* out,
                              Place place) {
        constexpr std::int64_t max_batch = 256;
        float u[2 * max_batch];
        const std::int64_t radius = plan.radius;
        const double width = static_cast<double>(2 * radius);
        const double rd = static_cast<double>(radius);
        for (std::int64_t accepted = 0; accepted < plan.wanted;) {
            // No candidate of the batch can find the store full: it holds
            // the acceptances still missing, at least one per candidate.
            const std::int64_t batch = std::min(plan.wanted - accepted, max_batch);
            ran1_fill(u, static_cast<std::size_t>(2 * batch));
            for (std::int64_t t = 0; t < batch; ++t) {
                // As draw_crater_offset computes them.
                const auto dx = static_cast<std::int64_t>(
                    static_cast<double>(u[2 * t]) * width - rd);
                const auto dy = static_cast<std::int64_t>(
                    static_cast<double>(u[2 * t + 1]) * width - rd);
                std::int64_t x = plan.cx + dx;
                std::int64_t y = plan.cy + dy;
                const bool on_mesh = place(x, y);
                out[accepted] = static_cast<std::size_t>(x * n + y);
                accepted += (dx * dx + dy * dy <= radius * radius) & on_mesh;
            }
        }
    }

    std::uint32_t assign_wave(const crater_plan& plan) {
        const axis_span xs = span_on_axis(view_, plan.cx, plan.radius);
        const axis_span ys = span_on_axis(view_, plan.cy, plan.radius);
        const std::int64_t n = view_.n;
        std::uint32_t last = 0;
        auto each_cell = [&](auto&& visit) {
            for (int a = 0; a < xs.count; ++a) {
                const std::int64_t x0 = xs.first[a] * cells_ / n;
                const std::int64_t x1 = xs.last[a] * cells_ / n;
                for (int b = 0; b < ys.count; ++b) {
                    const std::int64_t y0 = ys.first[b] * cells_ / n;
                    const std::int64_t y1 = ys.last[b] * cells_ / n;
                    for (std::int64_t x = x0; x <= x1; ++x)
                        for (std::int64_t y = y0; y <= y1; ++y)
                            visit(cell_wave_[static_cast<std::size_t>(x * cells_ + y)]);
                }
            }
        };
        each_cell([&](std::uint32_t w) { last = std::max(last, w); });
        each_cell([&](std::uint32_t& w) { w = last + 1; });
        return last;
    }

    void measure(pending& p) const {
        double sum_cur = 0.0;
        double sum_base = 0.0;
        const std::size_t* k = candidates_.data() + p.first;
        const complex_mesh& m = view_.mesh;
        for (std::size_t t = 0; t < p.wanted; ++t) {
            sum_cur += static_cast<double>(m.re(k[t]));
            sum_base += static_cast<double>(m.im(k[t]));
        }
        p.c.mean_cur = sum_cur / static_cast<double>(p.wanted);
        p.c.mean_base = sum_base / static_cast<double>(p.wanted);
    }

    void stamp_wave(const std::uint32_t* members, std::size_t count);

    const mesh_view& view_;
    worker_team& team_;
    std::int64_t cells_;                   // cells per side of the grid
    std::vector<std::uint32_t> cell_wave_;  // the last wave that touched each cell
    std::vector<pending> pending_;
    std::vector<std::size_t> candidates_;
    std::uint32_t waves_ = 0;
};

void crater_waves::stamp_all() {
    if (pending_.empty()) return;
    // The craters of each wave, in stream order within it.
    std::vector<std::size_t> starts(static_cast<std::size_t>(waves_) + 1, 0);
    for (const pending& p : pending_) ++starts[p.wave + 1];
    for (std::size_t w = 1; w < starts.size(); ++w) starts[w] += starts[w - 1];
    std::vector<std::uint32_t> order(pending_.size());
    {
        std::vector<std::size_t> fill(starts.begin(), starts.end() - 1);
        for (std::size_t i = 0; i < pending_.size(); ++i)
            order[fill[pending_[i].wave]++] = static_cast<std::uint32_t>(i);
    }
    for (std::uint32_t w = 0; w < waves_; ++w)
        stamp_wave(order.data() + starts[w], starts[w + 1] - starts[w]);
    pending_.clear();
    candidates_.clear();
    std::fill(cell_wave_.begin(), cell_wave_.end(), 0u);
    waves_ = 0;
}

void crater_waves::stamp_wave(const std::uint32_t* members, std::size_t count) {
    // Samples a wave must reach before it is worth waking the team for.
    constexpr std::int64_t shared_work = std::int64_t{1} << 15;
    std::int64_t work = 0;
    for (std::size_t i = 0; i < count; ++i) {
        const std::int64_t r = pending_[members[i]].radius;
        work += (2 * r + 1) * (2 * r + 1);
    }
    if (team_.size() == 1 || work < shared_work) {
        for (std::size_t i = 0; i < count; ++i) {
            pending& p = pending_[members[i]];
            measure(p);
            stamp_whole(view_, p.c, p.radius, p.depth);
        }
        return;
    }
    // The wide craters first, so that the round ends balanced; their bands
    // follow in a second round, once their means are known.
    std::vector<std::uint32_t> by_size(members, members + count);
    std::stable_sort(by_size.begin(), by_size.end(), [&](std::uint32_t a, std::uint32_t b) {
        return pending_[a].radius > pending_[b].radius;
    });
    auto split = [&](const pending& p) {
        return p.radius >= parallel_radius && !overlaps_itself(view_, p.radius);
    };
    struct band_task {
        std::uint32_t crater;
        std::uint32_t band;
    };
    std::vector<band_task> bands;
    for (std::uint32_t i : by_size) {
        const pending& p = pending_[i];
        if (!split(p)) continue;
        for (std::size_t b = 0, nb = band_count(p.radius); b < nb; ++b)
            bands.push_back({i, static_cast<std::uint32_t>(b)});
    }
    team_.run(count, [&](std::size_t t) {
        pending& p = pending_[by_size[t]];
        measure(p);
        if (split(p)) {
            stamp_centre(view_, p.c, p.depth);
        } else {
            stamp_whole(view_, p.c, p.radius, p.depth);
        }
    });
    team_.run(bands.size(), [&](std::size_t t) {
        const pending& p = pending_[bands[t].crater];
        stamp_band(view_, p.c, p.radius, p.depth, bands[t].band);
    });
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
    worker_team team(count > 0 ? worker_count() : 1);

    // Im keeps the field as it was before the first crater: every crater of
    // the call blends towards that base relief.
    const std::size_t samples = static_cast<std::size_t>(n) * static_cast<std::size_t>(n);
    constexpr std::size_t copy_block = std::size_t{1} << 16;
    team.run(block_count(samples, copy_block), [&](std::size_t b) {
        const std::size_t to = std::min(samples, (b + 1) * copy_block);
        for (std::size_t k = b * copy_block; k < to; ++k) mesh.im(k) = mesh.re(k);
    });

    const mesh_view view{mesh, n, wrap != 0};
    crater_waves waves(view, team);
    for (int made = 0; made < count; ++made) {
        waves.draw(depth_scale, size_scale);
        const int done = made + 1;
        if (done % 1000 == 0) std::fputs(".", stdout);
        std::fflush(stdout);
    }
    waves.stamp_all();
}

double crater_profile(double v) {
    return profile_at(v, std::sqrt(std::fabs(v)));
}

double crater_blend(double v) {
    return blend_at(v, std::sqrt(v));
}
