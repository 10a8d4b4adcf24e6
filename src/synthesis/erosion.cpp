// A small landscape-evolution model run on the shaped field. Each step:
//
// - hillslope transport: nonlinear (critical-slope) diffusion, whose flux
//   grows without bound as the slope nears the critical slope, so hillsides
//   approach the limit smoothly instead of collecting at a hard cap;
// - routing: steepest descent, the upstream order and the drained area;
// - channel incision: stream power E = K (A - A_c)^m S^n with m = 1/2 and
//   n = 1 wherever the drained area A passes the channel threshold A_c,
//   solved implicitly from the outlets upstream (Braun and Willett 2013),
//   stable for any step length;
// - deposition: the material cut upstream, the hillside material the
//   diffusion delivered to the channels included, travels down the flow
//   graph and a share G Q_s / A of what passes a sample settles there (the
//   erosion-deposition model of Yuan et al. 2019, one pass downstream);
// - valley floors: the channels wear the land beside them down towards a
//   floor that is flat near the channel, as wide as the square root of the
//   area drained (lateral erosion), which gives valleys their floors and
//   plains where rivers meet;
// - base level: without wrap the border sinks with the land next to it.
//
// The creep runs before the routing and the closed depressions it leaves
// are cut open every step, so all water reaches an outlet: incision inside
// closed basins would deepen them and leave slot canyons through their rims
// when they are finally cut open.
//
// Heights are measured in the field's own range and distances in samples;
// with m = 1/2 the incision factor K sqrt(A) / dx is the same number for
// area in samples over distance in samples as for field units, and the
// critical slope and the channel threshold are set in field units, so the
// large forms are the same at every mesh size.
#include "synthesis/erosion.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <utility>
#include <vector>

#include "synthesis/drainage.h"
#include "synthesis/pit_cuts.h"

namespace hevrit {

namespace {

// K t of the whole run at amount 1.
constexpr double total_incision = 2.0;

// The channel threshold A_c as a share of the field's area: the area a
// hillside drains before water starts to cut (183 samples at 512^2).
constexpr double channel_share = 0.0007;

// Valley floors (wear_floors): a channel draining A samples claims the
// samples within floor_width sqrt(A) of it (erosion_settings), worn towards
// a floor that rises floor_rise S_c R at the claim's edge, a share
// floor_wear of the way in each of ten steps at amount 1. Chosen by
// measuring the curvature skewness, flat share and concavity of eroded
// fields against a real elevation model (bench/realism.py).
constexpr double floor_rise = 1.0 / 6.0;
constexpr double floor_wear = 0.3;

constexpr double sqrt2 = 1.41421356237309504880;
constexpr double inv_sqrt2 = 0.70710678118654752440;

// Samples a branch of the flow graph may drain at most; larger ones belong
// to the trunk, handled in order before (or after) the branches are shared
// out.
constexpr std::size_t branch_area = 4096;

// Rounds of pit lifting after the creep in each step.
constexpr int pit_rounds = 8;

// Lines per block of the diffusion pass: fixed, so the split of the work
// does not depend on the thread count.
constexpr int diffusion_lines = 16;

// The diffusivity of one explicit substep never passes this on an edge:
// over the eight neighbours (diagonals at half weight) a sample keeps at
// least 64 % of its own height, so steep slopes are worn back without the
// update overshooting a neighbour (which would leave hollows to fill).
constexpr double kappa_max = 0.06;

// One explicit substep of nonlinear hillslope diffusion over the eight
// neighbours: across an edge of slope s (drop over distance) the flux is
// kappa s / (1 - (s / s_c)^2), bounded by kappa_max. The flux of an edge is
// worked out alike from both of its samples, so what one loses the other
// gains; the outlets keep their heights. The new heights are formed in
// scratch and copied back, both in parallel over fixed blocks.
void diffuse(const drainage::grid& g, const drainage::outlets& out, double kappa, double critical,
             float* scratch, worker_pool& pool) {
    const int n = g.n;
    const auto un = static_cast<std::size_t>(n);
    const std::size_t blocks = block_count(un, diffusion_lines);
    const double inv_c2 = 1.0 / (critical * critical);
    // Above this r^2 the flux would pass kappa_max.
    const double knee = kappa < kappa_max ? 1.0 - kappa / kappa_max : 0.0;
    auto lines = [&](std::size_t b, auto&& body) {
        const int x0 = static_cast<int>(b) * diffusion_lines;
        const int x1 = std::min(n, x0 + diffusion_lines);
        for (int x = x0; x < x1; ++x) body(x);
    };
    pool.for_each_block(blocks, [&](std::size_t b) {
        lines(b, [&](int x) {
            for (int y = 0; y < n; ++y) {
                const std::size_t k =
                    static_cast<std::size_t>(x) * un + static_cast<std::size_t>(y);
                const float h = g[k];
                float v = h;
                if (!out.contains(g, k, x, y)) {
                    const double hk = h;
                    double change = 0.0;
                    auto edge = [&](std::size_t nb, bool diagonal) {
                        const double d = static_cast<double>(g[nb]) - hk;
                        // Slope squared over the critical slope squared.
                        const double r2 = d * d * (diagonal ? 0.5 : 1.0) * inv_c2;
                        const double boost = r2 < knee ? kappa / (1.0 - r2) : kappa_max;
                        change += (diagonal ? 0.5 : 1.0) * boost * d;
                    };
                    if (x > 0 && y > 0 && x + 1 < n && y + 1 < n) {
                        // Away from the border: for_each_neighbour's order.
                        edge(k - un - 1, true);
                        edge(k - un, false);
                        edge(k - un + 1, true);
                        edge(k - 1, false);
                        edge(k + 1, false);
                        edge(k + un - 1, true);
                        edge(k + un, false);
                        edge(k + un + 1, true);
                    } else {
                        drainage::for_each_neighbour(n, g.wrap, x, y, edge);
                    }
                    v = static_cast<float>(hk + change);
                }
                scratch[k] = v;
            }
        });
    });
    pool.for_each_block(blocks, [&](std::size_t b) {
        lines(b, [&](int x) {
            for (int y = 0; y < n; ++y) {
                const std::size_t k =
                    static_cast<std::size_t>(x) * un + static_cast<std::size_t>(y);
                g[k] = scratch[k];
            }
        });
    });
}

// A float array borrowed as scratch words.
std::uint32_t* as_words(std::vector<float>& v) {
    static_assert(sizeof(float) == sizeof(std::uint32_t));
    return reinterpret_cast<std::uint32_t*>(v.data());
}

// A stretch of the upstream order: one branch of the flow graph, or
// several side by side.
struct run {
    std::size_t from, to;
};

// Splits the order into the trunk (samples draining more than branch_area,
// and the roots) and batches of branches hanging from it: each branch a
// run of the depth-first order as long as its area, independent of the
// others. The batches are fixed by the field, never by the thread count.
// A branch's area is below 2^24, so its float is its exact sample count.
void share_out(std::size_t ordered, const std::uint32_t* order, const std::uint32_t* receiver,
               const float* area, std::vector<run>& batches) {
    using namespace drainage;
    batches.clear();
    for (std::size_t i = 0; i < ordered;) {
        const std::uint32_t k = order[i];
        const float a = area[k];
        if (a > static_cast<float>(branch_area) || (receiver[k] & index_mask) == k) {
            ++i;
            continue;
        }
        const auto length = static_cast<std::size_t>(a);
        if (!batches.empty() && batches.back().to == i &&
            batches.back().to - batches.back().from < branch_area)
            batches.back().to = i + length;
        else
            batches.push_back({i, i + length});
        i += length;
    }
}

// The distance of positions a and b along an axis of side n, the short way
// round when the field wraps.
int axis_gap(int a, int b, int n, bool wrap) {
    int d = std::abs(a - b);
    if (wrap && 2 * d > n) d = n - d;
    return d;
}

// For every sample the nearest sample (Euclidean distance in samples, across
// the edges of a periodic field) whose area passes threshold, or unvisited
// where there is none: exact, by lower envelopes of parabolas, one line
// along y and then one along x at a time, each line on its own.
void nearest_channel(const drainage::grid& g, const float* area, float threshold,
                     std::uint32_t* nearest, worker_pool& pool) {
    using drainage::unvisited;
    const int n = g.n;
    const auto un = static_cast<std::size_t>(n);
    const bool wrap = g.wrap;
    auto gap = [&](int a, int b) { return axis_gap(a, b, n, wrap); };
    const std::size_t blocks = block_count(un, diffusion_lines);
    // Along y: the nearest channel of the same line.
    pool.for_each_block(blocks, [&](std::size_t block) {
        std::vector<int> fwd(un);
        const std::size_t x1 = std::min(un, (block + 1) * diffusion_lines);
        for (std::size_t x = block * diffusion_lines; x < x1; ++x) {
            std::uint32_t* line = nearest + x * un;
            const float* a = area + x * un;
            const int laps = wrap ? 2 : 1;
            int last = -1;
            std::fill(fwd.begin(), fwd.end(), -1);
            for (int i = 0; i < laps * n; ++i) {
                const int y = i < n ? i : i - n;
                if (a[y] >= threshold) last = y;
                if (i >= (laps - 1) * n || fwd[static_cast<std::size_t>(y)] < 0)
                    fwd[static_cast<std::size_t>(y)] = last;
            }
            last = -1;
            for (int i = laps * n - 1; i >= 0; --i) {
                const int y = i < n ? i : i - n;
                if (a[y] >= threshold) last = y;
                int best = fwd[static_cast<std::size_t>(y)];
                if (last >= 0 && (best < 0 || gap(y, last) < gap(y, best))) best = last;
                fwd[static_cast<std::size_t>(y)] = best;
            }
            for (int y = 0; y < n; ++y) {
                const int b = fwd[static_cast<std::size_t>(y)];
                line[y] = b < 0 ? unvisited
                                : static_cast<std::uint32_t>(x * un + static_cast<std::size_t>(b));
            }
        }
    });
    // Along x: parabolas (x - x')^2 + dy(x')^2 of every line's channel, a
    // block of neighbouring columns at a time (read and written line by
    // line, which the cache prefers to one column at a time).
    pool.for_each_block(blocks, [&](std::size_t block) {
        const std::size_t y0 = block * diffusion_lines;
        const std::size_t width = std::min(un, y0 + diffusion_lines) - y0;
        std::vector<std::uint32_t> columns(un * width);
        for (std::size_t x = 0; x < un; ++x)
            for (std::size_t j = 0; j < width; ++j) columns[j * un + x] = nearest[x * un + y0 + j];
        // With wrap the channels within half a side beyond either end.
        const int from = wrap ? -(n / 2) - 1 : 0;
        const int to = wrap ? n + n / 2 + 1 : n;
        const auto sites = static_cast<std::size_t>(to - from);
        std::vector<int> v(sites);
        std::vector<double> fv(sites);
        std::vector<double> z(sites + 1);
        std::vector<std::uint32_t> result(un);
        for (std::size_t j = 0; j < width; ++j) {
            std::uint32_t* column = columns.data() + j * un;
            const int y = static_cast<int>(y0 + j);
            // pos lies within half a side of [0, n).
            auto at = [&](int pos) {
                return column[static_cast<std::size_t>(pos < 0 ? pos + n
                                                               : (pos >= n ? pos - n : pos))];
            };
            std::ptrdiff_t top = -1;
            for (int pos = from; pos < to; ++pos) {
                const std::uint32_t c = at(pos);
                if (c == unvisited) continue;
                const int d = gap(y, static_cast<int>(c % un));
                const double fq = static_cast<double>(d) * d + static_cast<double>(pos) * pos;
                if (top < 0) {
                    top = 0;
                    v[0] = pos;
                    fv[0] = fq;
                    z[0] = -std::numeric_limits<double>::infinity();
                    z[1] = std::numeric_limits<double>::infinity();
                    continue;
                }
                auto cross = [&] {
                    const auto t = static_cast<std::size_t>(top);
                    return (fq - fv[t]) / (2.0 * (pos - v[t]));
                };
                double s = cross();
                while (s <= z[static_cast<std::size_t>(top)]) {
                    --top;
                    s = cross();
                }
                const auto t = static_cast<std::size_t>(++top);
                v[t] = pos;
                fv[t] = fq;
                z[t] = s;
                z[t + 1] = std::numeric_limits<double>::infinity();
            }
            // The nearest of each sample, kept aside until the column's
            // sites are all read.
            std::size_t i = 0;
            for (int x = 0; x < n; ++x) {
                std::uint32_t r = unvisited;
                if (top >= 0) {
                    while (z[i + 1] < x) ++i;
                    r = at(v[i]);
                }
                result[static_cast<std::size_t>(x)] = r;
            }
            std::copy(result.begin(), result.end(), column);
        }
        for (std::size_t x = 0; x < un; ++x)
            for (std::size_t j = 0; j < width; ++j) nearest[x * un + y0 + j] = columns[j * un + x];
    });
}

// Valley floors, worn sideways by the channels: a sample within R =
// floor_width sqrt(A) of its nearest channel sample c (A the area c drains,
// d the distance) is worn a share rate (1 - (d/R)^2)^2 of the way down to a
// floor that rises from c's height by floor_rise S_c R (d/R)^3 (S_c the
// critical slope per sample), never below floor_lo. The floor is flat near
// the channel and steepens towards the valley side, and the wear fades out
// at R, so no edge is left where the claim of a channel ends. A floor is
// wider for a larger river by the square root of its area: in field units
// the same share of the field at every mesh size. Channel samples and
// outlets are left as they are, so each sample depends only on its own
// height and its channel's: any split over blocks gives the same bits.
void wear_floors(const drainage::grid& g, const drainage::outlets& out, const float* area,
                 float threshold, const std::uint32_t* nearest, double floor_width, double critical,
                 double rate, float floor_lo, worker_pool& pool) {
    const int n = g.n;
    const auto un = static_cast<std::size_t>(n);
    const bool wrap = g.wrap;
    auto gap = [&](int a, int b) { return axis_gap(a, b, n, wrap); };
    pool.for_each_block(block_count(un, diffusion_lines), [&](std::size_t b) {
        const int x0 = static_cast<int>(b) * diffusion_lines;
        const int x1 = std::min(n, x0 + diffusion_lines);
        for (int x = x0; x < x1; ++x)
            for (int y = 0; y < n; ++y) {
                const std::size_t k =
                    static_cast<std::size_t>(x) * un + static_cast<std::size_t>(y);
                if (area[k] >= threshold || out.contains(g, k, x, y)) continue;
                const std::uint32_t c = nearest[k];
                if (c == drainage::unvisited) continue;
                const int dx = gap(x, static_cast<int>(c / un));
                const int dy = gap(y, static_cast<int>(c % un));
                const double d2 = static_cast<double>(dx) * dx + static_cast<double>(dy) * dy;
                const double r = floor_width * std::sqrt(static_cast<double>(area[c]));
                if (d2 >= r * r) continue;
                const double q2 = d2 / (r * r);
                const double q3 = q2 * std::sqrt(q2);
                const double target = static_cast<double>(g[c]) + floor_rise * critical * r * q3;
                const double h = g[k];
                if (!(h > target)) continue;
                const double fade = (1.0 - q2) * (1.0 - q2);
                const float v = static_cast<float>(h - rate * fade * (h - target));
                g[k] = std::max(v, floor_lo);
            }
    });
}

// Without wrap the border samples are the outlets, the base level the land
// drains to: each sinks with the land next to it, to the straight
// continuation of the two samples inside it (never rising, never below lo),
// so the border is not left standing as a rim while the inside is worn
// down. A corner continues its diagonal. Reads only samples off the border.
void sink_border(const drainage::grid& g, float lo, worker_pool& pool) {
    const int n = g.n;
    if (g.wrap || n < 5) return;
    const auto un = static_cast<std::size_t>(n);
    auto at = [&](int x, int y) {
        return static_cast<std::size_t>(x) * un + static_cast<std::size_t>(y);
    };
    auto sink = [&](std::size_t k, std::size_t in1, std::size_t in2) {
        const double next = 2.0 * static_cast<double>(g[in1]) - static_cast<double>(g[in2]);
        const float v = static_cast<float>(std::max(next, static_cast<double>(lo)));
        if (v < g[k]) g[k] = v;
    };
    // Four sides, then the corners: fixed pieces, each sample on its own.
    pool.for_each_block(4, [&](std::size_t side) {
        for (int i = 1; i + 1 < n; ++i) {
            switch (side) {
                case 0:
                    sink(at(0, i), at(1, i), at(2, i));
                    break;
                case 1:
                    sink(at(n - 1, i), at(n - 2, i), at(n - 3, i));
                    break;
                case 2:
                    sink(at(i, 0), at(i, 1), at(i, 2));
                    break;
                default:
                    sink(at(i, n - 1), at(i, n - 2), at(i, n - 3));
                    break;
            }
        }
    });
    sink(at(0, 0), at(1, 1), at(2, 2));
    sink(at(0, n - 1), at(1, n - 2), at(2, n - 3));
    sink(at(n - 1, 0), at(n - 2, 1), at(n - 3, 2));
    sink(at(n - 1, n - 1), at(n - 2, n - 2), at(n - 3, n - 3));
}

}  // namespace

int erosion_max_side() {
    return drainage::max_side;
}

double erosion_largest_amount(int n, const erosion_settings& s) {
    // The factor f = K dt sqrt(A) of a sample, with A at most n*n samples
    // (2n covers the rounding of the float sums of the area), kept below a
    // quarter of the largest double so that 1 + f and h + f h_r stay finite.
    const int steps = s.steps > 0 ? s.steps : 1;
    const double largest_factor = std::numeric_limits<double>::max() / 4.0;
    return largest_factor / (2.0 * std::max(n, 1)) * steps / total_incision;
}

namespace {

// The first heights into change, and at the end the final ones less them,
// in parallel over fixed blocks of lines (each sample on its own).
void record_change(const drainage::grid& g, float* change, bool first, worker_pool& pool) {
    const auto un = static_cast<std::size_t>(g.n);
    pool.for_each_block(block_count(un, diffusion_lines), [&](std::size_t b) {
        const std::size_t from = b * diffusion_lines * un;
        const std::size_t to = std::min(g.count(), from + diffusion_lines * un);
        for (std::size_t k = from; k < to; ++k)
            change[k] = first ? g[k]
                              : static_cast<float>(static_cast<double>(g[k]) -
                                                   static_cast<double>(change[k]));
    });
}

}  // namespace

bool erode_field(const height_view& field, bool wrap, const erosion_settings& s, worker_pool& pool,
                 progress_sink& progress, float* change) {
    const int n = field.n;
    if (n > drainage::max_side) return false;
    if (n < 3) {
        if (change && n > 0)
            std::fill(change, change + static_cast<std::size_t>(n) * static_cast<std::size_t>(n),
                      0.0f);
        return true;
    }
    using namespace drainage;
    const grid g{field.h, field.stride, n, wrap};
    const std::size_t count = g.count();
    const outlets out = outlets::of(g);
    if (change) record_change(g, change, true, pool);

    // The field's height range, for the critical slope in height per sample.
    float lo = g[0];
    float hi = g[0];
    for (std::size_t k = 1; k < count; ++k) {
        if (g[k] < lo) lo = g[k];
        if (g[k] > hi) hi = g[k];
    }
    const double range = static_cast<double>(hi) - static_cast<double>(lo);
    const double critical = s.talus * range / static_cast<double>(n);
    const int steps = s.steps > 0 ? s.steps : 1;
    const double kdt = total_incision * s.amount / steps;
    const double threshold = channel_share * static_cast<double>(count);
    // The floors take the same channels as the incision, by the same area.
    const auto floor_threshold = static_cast<float>(threshold);
    const double floor_rate = std::min(1.0, floor_wear * s.amount * 10.0 / steps);
    // Worn floors stay above the sea of a periodic field, and within the
    // field's range.
    const float floor_lo = wrap ? std::min(float_above(out.base), hi) : lo;

    std::vector<std::uint32_t> receiver(count);
    std::vector<std::uint32_t> order(count);
    std::vector<float> sediment(count, 0.0f);
    std::vector<float> area(count);
    std::vector<run> batches;
    pit_cuts::breach_scratch scratch;
    // Counted a pass over the samples at a time: the first and the last
    // depression cut, and per step the creep, the depression cut and the
    // routing, the order and area, the solve, the sediment's passage and
    // the floors.
    const int step_count = s.steps > 0 ? s.steps : 0;
    const stage_progress stage(progress, progress_stage::erosion,
                               count * (2 + 6 * static_cast<std::uint64_t>(step_count)));
    carve_depressions(g, out, receiver.data(), pool);
    stage.add(count);
    for (int step = 0; step < step_count; ++step) {
        // The creep first: it moves material without making any, but it
        // slumps into the channels and closes the paths cut through the rims
        // of basins. The depressions it leaves are cut open again before the
        // water is routed, so that every sample drains to an outlet and the
        // incision never deepens a closed basin. The creep borrows the
        // area's scratch and the cut the order's: both are made after them.
        if (s.diffusion > 0.0 && range > 0.0 && critical > 0.0)
            for (int sub = 0; sub < s.substeps; ++sub)
                diffuse(g, out, s.diffusion, critical, area.data(), pool);
        stage.add(count);
        if (steepest_receivers(g, out, receiver.data(), pool) > 0) {
            if (pit_cuts::breach_pits(g, out, receiver.data(), order.data(), as_words(area),
                                      scratch, pool)) {
                pit_cuts::update_receivers(g, out, receiver.data(), scratch.changed);
            } else {
                carve_depressions(g, out, order.data(), pool);
                steepest_receivers(g, out, receiver.data(), pool);
            }
        }
        stage.add(count);
        drainage_area(n, wrap, receiver.data(), area.data(), 1, pool);
        const std::size_t ordered =
            upstream_order(n, wrap, receiver.data(), area.data(), 1, order.data(), pool);
        stage.add(count);
        share_out(ordered, order.data(), receiver.data(), area.data(), batches);
        // A sample's new height needs only its receiver's: the trunk first,
        // in order, then the branches in parallel. The cut of each sample
        // is kept as the sediment it gives.
        auto solve = [&](std::uint32_t k) {
            const std::uint32_t w = receiver[k];
            const std::uint32_t r = w & index_mask;
            const double passing = sediment[k];
            sediment[k] = 0.0f;
            if (r == k) return;
            const bool diagonal = (w & diagonal_bit) != 0;
            const float hr = g[r];
            const float hk = g[k];
            const double a = static_cast<double>(area[k]);
            const double f =
                a > threshold ? kdt * std::sqrt(a - threshold) * (diagonal ? inv_sqrt2 : 1.0) : 0.0;
            const double settled = s.deposition * passing;
            double cut =
                (static_cast<double>(hk) + settled + f * static_cast<double>(hr)) / (1.0 + f);
            // An incision too large for double precision: its limit is the
            // receiver's height.
            if (!(std::fabs(cut) <= std::numeric_limits<float>::max()))
                cut = static_cast<double>(hr);
            if (cut > hi) cut = hi;
            float v = static_cast<float>(cut);
            // Level with or below its receiver (rounding, diffusion, the
            // receiver's deposit): lift.
            const float above = std::min(float_above(hr), hi);
            if (!(v >= above)) v = above;
            sediment[k] = static_cast<float>(static_cast<double>(hk) - static_cast<double>(v));
            g[k] = v;
        };
        std::size_t next = 0;
        for (std::size_t i = 0; i < ordered;) {
            if (next < batches.size() && batches[next].from == i) {
                i = batches[next++].to;
                continue;
            }
            solve(order[i++]);
        }
        pool.for_each_block(batches.size(), [&](std::size_t b) {
            for (std::size_t i = batches[b].from; i < batches[b].to; ++i) solve(order[i]);
        });
        stage.add(count);
        // The sediment each sample passes on for the next step: its net cut
        // and what its donors pass, never below nothing; downstream, donors
        // before receivers. Branches first, each from its top down, in
        // parallel, the outflow of a branch's foot (its receiver in the
        // trunk) held back; then the trunk from the top down, taking in each
        // batch's outflows where the serial order would: the same sums in
        // the same order for any thread count. What reaches a root leaves.
        // Once passed on, a sample keeps the flux over its drained area (the
        // mean cut upstream), which is what the next step settles: a rate
        // that stays bounded by the cuts even where the next step's routing
        // gives the sample a far smaller area.
        auto per_area = [&](std::uint32_t k) {
            sediment[k] =
                static_cast<float>(static_cast<double>(sediment[k]) / static_cast<double>(area[k]));
        };
        auto pass = [&](std::uint32_t k, bool on) {
            const std::uint32_t r = receiver[k] & index_mask;
            const float q = std::max(sediment[k], 0.0f);
            sediment[k] = q;
            if (!on) return;
            if (r != k) sediment[r] += q;
            per_area(k);
        };
        auto foot = [&](std::uint32_t k) {
            const std::uint32_t r = receiver[k] & index_mask;
            return area[r] > static_cast<float>(branch_area) || (receiver[r] & index_mask) == r;
        };
        pool.for_each_block(batches.size(), [&](std::size_t b) {
            for (std::size_t i = batches[b].to; i-- > batches[b].from;) {
                const std::uint32_t k = order[i];
                pass(k, !foot(k));
            }
        });
        std::size_t batch = batches.size();
        for (std::size_t i = ordered; i-- > 0;) {
            if (batch > 0 && batches[batch - 1].to == i + 1) {
                const run& r = batches[--batch];
                for (std::size_t j = r.to; j-- > r.from;) {
                    const std::uint32_t k = order[j];
                    if (!foot(k)) continue;
                    sediment[receiver[k] & index_mask] += sediment[k];
                    per_area(k);
                }
                i = r.from;
                continue;
            }
            pass(order[i], true);
        }
        stage.add(count);
        // Floors along the channels this step found, and the border sunk
        // with the land inside it.
        if (floor_rate > 0.0) {
            if (s.floor_width > 0.0) {
                nearest_channel(g, area.data(), floor_threshold, order.data(), pool);
                wear_floors(g, out, area.data(), floor_threshold, order.data(), s.floor_width,
                            critical, floor_rate, floor_lo, pool);
            }
            sink_border(g, lo, pool);
        }
        stage.add(count);
    }
    // Floors and the sunk border may leave hollows: cut open as the others.
    if (steepest_receivers(g, out, receiver.data(), pool) > 0 &&
        !pit_cuts::breach_pits(g, out, receiver.data(), order.data(), as_words(area), scratch,
                               pool))
        carve_depressions(g, out, order.data(), pool);
    stage.add(count);
    if (change) record_change(g, change, false, pool);
    return true;
}

}  // namespace hevrit
