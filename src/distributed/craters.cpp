// Craters on the lines y each process holds. Every process replays every
// crater's draws, so all agree on centres, sizes and candidate offsets; the
// local means are summed by the processes holding the accepted candidates
// and, for a crater that spans the lines of more than one process, reduced
// over all of them; each process then stamps the positions it holds. A
// crater within one process's lines involves no other process at all.
#include "synthesis/craters.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <vector>

#include "distributed/stages.h"

namespace hevrit {

namespace {

// The one rank holding every line of the span, or -1 when the span reaches
// the lines of more than one process. Lines are handed out in rank order,
// so a range has one holder when its two ends have the same one.
int single_owner(const slab& s, const axis_span& span) {
    const int owner = s.owner_of_y(span.first[0]);
    for (int t = 0; t < span.count; ++t)
        if (s.owner_of_y(span.first[t]) != owner || s.owner_of_y(span.last[t]) != owner) return -1;
    return owner;
}

bool reaches_slab(const slab& s, const axis_span& span) {
    for (int t = 0; t < span.count; ++t)
        if (span.first[t] < s.y0 + s.ny && span.last[t] >= s.y0) return true;
    return false;
}

struct field_view {
    slab& s;
    const float* base;  // the held heights before the first crater
    std::int64_t n;
    bool wrap;
    random_stream& rng;

    // The base height of a held sample.
    float base_of(const float* v) const { return base[v - s.data]; }

    // The local sample of (x, y), or null when wrap is off and (x, y) lies
    // outside the mesh, or when this process does not hold line y.
    float* locate(std::int64_t x, std::int64_t y) const {
        if (wrap) {
            x = wrap_index(x, n);
            y = wrap_index(y, n);
        } else if (x < 0 || x >= n || y < 0 || y >= n) {
            return nullptr;
        }
        if (!s.holds_y(y)) return nullptr;
        return s.field_at(x, y);
    }

    // Whether line y, wrapped when wrap is on, is a line of the mesh held
    // here.
    bool holds_line(std::int64_t y) const {
        if (wrap) return s.holds_y(wrap_index(y, n));
        return y >= 0 && y < n && s.holds_y(y);
    }

    // Whether (x, y) is an acceptable candidate, held here or not.
    bool on_mesh(std::int64_t x, std::int64_t y) const {
        return wrap || (x >= 0 && x < n && y >= 0 && y < n);
    }
};

void make_crater(const field_view& view, double depth_scale, double size_scale) {
    slab& s = view.s;
    const crater_plan c = draw_crater(view.rng, view.n, depth_scale, size_scale);
    const axis_span span = span_on_axis(view.n, c.cy, c.radius, view.wrap);
    const int owner = single_owner(s, span);
    const bool involved = owner == s.rank || (owner == -1 && reaches_slab(s, span));

    // The candidates: drawn by everyone, summed where held, in acceptance
    // order. A crater whose candidates lie on the lines of several
    // processes is summed as the single-process stage sums it: every
    // process puts the values it holds at their acceptance index (each
    // candidate has one holder, the others add zero, so the reduction is
    // exact in any order) and all add them up in that order. Reducing
    // partial sums instead would round at other places.
    const bool shared = owner == -1;
    std::vector<double> held;
    if (shared) held.assign(2 * static_cast<std::size_t>(c.wanted), 0.0);
    double sums[2] = {0.0, 0.0};
    for (std::int64_t accepted = 0; accepted < c.wanted;) {
        const std::int64_t dx = draw_crater_offset(view.rng, c.radius);
        const std::int64_t dy = draw_crater_offset(view.rng, c.radius);
        if (dx * dx + dy * dy > c.radius * c.radius) continue;
        if (!view.on_mesh(c.cx + dx, c.cy + dy)) continue;
        const auto at = static_cast<std::size_t>(accepted++);
        if (!involved) continue;
        if (const float* v = view.locate(c.cx + dx, c.cy + dy)) {
            const double cur = static_cast<double>(v[0]);
            const double base = static_cast<double>(view.base_of(v));
            if (shared) {
                held[2 * at] = cur;
                held[2 * at + 1] = base;
            } else {
                sums[0] += cur;
                sums[1] += base;
            }
        }
    }
    // Every process takes part in the reduction of a shared crater, also one
    // whose lines it does not hold: each knows the crater spans several.
    if (shared) {
        MPI_Allreduce(MPI_IN_PLACE, held.data(), static_cast<int>(held.size()), MPI_DOUBLE, MPI_SUM,
                      MPI_COMM_WORLD);
        for (std::size_t t = 0; t < held.size(); t += 2) {
            sums[0] += held[t];
            sums[1] += held[t + 1];
        }
    }
    if (!involved) return;
    const double mean_cur = sums[0] / static_cast<double>(c.wanted);
    const double mean_base = sums[1] / static_cast<double>(c.wanted);

    auto update = [&](float* v, double w, double b, double keep) {
        v[0] = crater_update(v[0], view.base_of(v), w, b, keep, mean_cur, mean_base);
    };
    // The pairs in their fixed order, j from R down and k from j down, so
    // that samples a wrapped crater reaches twice build on their first
    // update as in the single-process stage. A pair's positions lie on the
    // lines cy +- j and cy +- k, so only pairs with j or k at a distance of
    // a held line are visited: a process stamps its share of a large crater
    // in time proportional to that share.
    const std::int64_t radius = c.radius;
    std::vector<char> near(static_cast<std::size_t>(radius) + 1, 0);
    std::vector<std::int64_t> near_down;  // the distances held, largest first
    for (std::int64_t d = radius; d >= 0; --d) {
        if (view.holds_line(c.cy + d) || view.holds_line(c.cy - d)) {
            near[static_cast<std::size_t>(d)] = 1;
            near_down.push_back(d);
        }
    }
    const double rd = static_cast<double>(radius);
    auto stamp = [&](std::int64_t j, std::int64_t k) {
        const double vv = static_cast<double>(j * j + k * k) / rd / rd;
        if (vv > 1.0) return;
        const double w = c.depth * crater_profile(vv);
        const double b = crater_blend(vv);
        const double keep = 1.0 - b;
        visit_pair_positions(c.cx, c.cy, j, k, [&](std::int64_t x, std::int64_t y) {
            if (float* v = view.locate(x, y)) update(v, w, b, keep);
        });
    };
    for (std::int64_t j = radius; j >= 1; --j) {
        if (near[static_cast<std::size_t>(j)]) {
            for (std::int64_t k = j; k >= 0; --k) stamp(j, k);
            continue;
        }
        auto from = std::lower_bound(near_down.begin(), near_down.end(), j, std::greater<>());
        for (; from != near_down.end(); ++from) stamp(j, *from);
    }
    if (float* v = view.locate(c.cx, c.cy)) {
        const double b0 = crater_blend(0.0);
        update(v, c.depth * crater_profile(0.0), b0, 1.0 - b0);
    }
}

}  // namespace

void add_craters_distributed(slab& s, int count, bool wrap, double depth_scale, double size_scale,
                             random_stream& rng, progress_sink& progress) {
    // The base relief every crater blends towards: a local copy.
    const std::vector<float> base(s.data, s.data + s.field_samples());

    const field_view view{s, base.data(), s.n, wrap, rng};
    job_stage stage(progress, progress_stage::craters,
                    count > 0 ? static_cast<std::uint64_t>(count) : 0);
    for (int made = 0; made < count; ++made) {
        make_crater(view, depth_scale, size_scale);
        stage.add(1);
        // A dot after every thousand craters; the text waiting before the
        // first crater is pushed out with it.
        const int done = made + 1;
        progress.now(done % 1000 == 0 ? "." : "");
    }
}

}  // namespace hevrit
