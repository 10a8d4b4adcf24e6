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
#include <functional>
#include <limits>
#include <utility>
#include <vector>

#include "synthesis/drainage.h"
#include "synthesis/erosion_passes.h"

namespace hevrit {

namespace {

// K t of the whole run at amount 1.
constexpr double total_incision = 2.0;

// The channel threshold A_c as a share of the field's area: the area a
// hillside drains before water starts to cut (183 samples at 512^2).
constexpr double channel_share = 0.0007;

// Valley floors (erosion::wear_floors) are worn a share floor_wear of the
// way down in each of ten steps at amount 1. Chosen by measuring the
// curvature skewness, flat share and concavity of eroded fields against a
// real elevation model (bench/realism.py).
constexpr double floor_wear = 0.3;

// Rounds of pit lifting after the creep in each step.
constexpr int pit_rounds = 8;

// Lines per block of the passes split over lines.
constexpr int diffusion_lines = erosion::block_lines;

// A float array borrowed as scratch words.
std::uint32_t* as_words(std::vector<float>& v) {
    static_assert(sizeof(float) == sizeof(std::uint32_t));
    return reinterpret_cast<std::uint32_t*>(v.data());
}

// What breach_pits keeps between calls.
struct breach_scratch {
    std::vector<std::vector<std::uint32_t>> found;
    std::vector<std::uint32_t> pits;
    std::vector<std::uint64_t> heap;
    std::vector<std::uint32_t> path;
    std::vector<float> heights;
    // The samples lowered, in the order cut.
    std::vector<std::uint32_t> changed;
};

// After breach_pits: the receivers of the samples it lowered and of their
// neighbours, the only ones that can change, as steepest_receivers gives
// them.
void update_receivers(const drainage::grid& g, const drainage::outlets& out,
                      std::uint32_t* receiver, const std::vector<std::uint32_t>& changed) {
    const auto un = static_cast<std::size_t>(g.n);
    for (const std::uint32_t k : changed) {
        receiver[k] = drainage::steepest_receiver(g, out, k);
        drainage::for_each_neighbour(
            g.n, g.wrap, static_cast<int>(k / un), static_cast<int>(k % un),
            [&](std::size_t nb, bool) { receiver[nb] = drainage::steepest_receiver(g, out, nb); });
    }
}

// The next float below x (x finite and above the smallest float).
float float_below(float x) {
    return -drainage::float_above(-x);
}

// Cuts open the closed depressions the creep leaves, one at a time from its
// pit: a flood from the pit, lowest sample first, until it reaches a sample
// lower than the pit (or an outlet) that a path can descend to; that path
// (the way the flood took) is lowered to a steady descent from the pit, so
// the pit drains through a channel cut in the rim and everything else
// keeps its shape. Lowering a path to a descent never leaves a new pit, and
// each cut ends lower than its pit, so the water of every sample reaches an
// outlet. The creep leaves small hollows (a slump in a channel, a trench cut
// earlier that it partly closed), so the floods stay small where a flood
// over the whole field visits every sample. The pits are taken in index
// order, one after the other, so the result does not depend on the thread
// count. Returns false when some flood found no way out (the caller then
// cuts the whole field). mark and parent (n*n words each; mark set to
// unvisited here) and the containers are scratch.
bool breach_pits(const drainage::grid& g, const drainage::outlets& out,
                 const std::uint32_t* receiver, std::uint32_t* mark, std::uint32_t* parent,
                 breach_scratch& w, worker_pool& pool) {
    using namespace drainage;
    const int n = g.n;
    const auto un = static_cast<std::size_t>(n);
    const std::size_t count = g.count();
    const std::size_t blocks = block_count(un, diffusion_lines);
    const std::size_t block_samples = diffusion_lines * un;
    w.found.resize(blocks);
    pool.for_each_block(blocks, [&](std::size_t b) {
        w.found[b].clear();
        const std::size_t k1 = std::min(count, (b + 1) * block_samples);
        for (std::size_t k = b * block_samples; k < k1; ++k) {
            mark[k] = unvisited;
            if ((receiver[k] & index_mask) == k && !out.contains(g, k))
                w.found[b].push_back(static_cast<std::uint32_t>(k));
        }
    });
    w.pits.clear();
    for (const auto& f : w.found) w.pits.insert(w.pits.end(), f.begin(), f.end());
    // Lowest first, by height alone where heights differ: the order does
    // not follow where the field's indices begin, so a shifted periodic
    // field is cut as the shifted field.
    std::sort(w.pits.begin(), w.pits.end(), [&](std::uint32_t a, std::uint32_t b) {
        return flood_key(g[a], a) < flood_key(g[b], b);
    });
    w.changed.clear();
    const auto greater = std::greater<std::uint64_t>();
    bool all = true;
    for (const std::uint32_t p : w.pits) {
        const float hp = g[p];
        // Still a pit? An earlier cut may have lowered a neighbour.
        bool lower = false;
        for_each_neighbour(n, g.wrap, static_cast<int>(p / un), static_cast<int>(p % un),
                           [&](std::size_t nb, bool) { lower = lower || g[nb] < hp; });
        if (lower) continue;
        w.heap.clear();
        mark[p] = p;
        w.heap.push_back(flood_key(hp, p));
        // The descent from the pit to c along the flood's way, into w.path
        // (c first) and w.heights; false when it does not fit in the float
        // steps between them.
        auto descent = [&](std::uint32_t c) {
            w.path.clear();
            for (std::uint32_t at = c; at != p; at = parent[at]) w.path.push_back(at);
            const std::size_t steps = w.path.size();
            const bool outlet = out.contains(g, c);
            // An outlet no lower than the pit is cut one float step below
            // the last step.
            const double last = g[c] < hp ? static_cast<double>(g[c]) : static_cast<double>(hp);
            w.heights.assign(steps, 0.0f);
            float previous = hp;
            for (std::size_t i = steps; i-- > 1;) {
                const double t = static_cast<double>(steps - i) / static_cast<double>(steps);
                float v = static_cast<float>(static_cast<double>(hp) + (last - hp) * t);
                if (!(v < previous)) v = float_below(previous);
                w.heights[i] = v;
                previous = v;
            }
            w.heights[0] = g[c] < previous ? g[c] : (outlet ? float_below(previous) : previous);
            return w.heights[0] < previous;
        };
        bool cut = false;
        while (!w.heap.empty()) {
            std::pop_heap(w.heap.begin(), w.heap.end(), greater);
            const std::uint32_t c = flood_index(w.heap.back());
            w.heap.pop_back();
            if (c != p && (g[c] < hp || out.contains(g, c)) && descent(c)) {
                cut = true;
                break;
            }
            // A way out too close to the pit's height for a descent, or a
            // sample of the hollow: the flood goes on from it.
            for_each_neighbour(n, g.wrap, static_cast<int>(c / un), static_cast<int>(c % un),
                               [&](std::size_t nb, bool) {
                                   if (mark[nb] == p) return;
                                   mark[nb] = p;
                                   parent[nb] = c;
                                   w.heap.push_back(flood_key(g[nb], nb));
                                   std::push_heap(w.heap.begin(), w.heap.end(), greater);
                               });
        }
        // Each visited sample's stamp stays p: no later pit shares it.
        if (!cut) {
            all = false;
            continue;
        }
        for (std::size_t i = 0; i < w.path.size(); ++i) {
            g[w.path[i]] = std::min(g[w.path[i]], w.heights[i]);
            w.changed.push_back(w.path[i]);
        }
    }
    return all;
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
    const erosion::floors floors{floor_threshold, s.floor_width, critical, floor_rate, floor_lo};

    std::vector<std::uint32_t> receiver(count);
    std::vector<std::uint32_t> order(count);
    std::vector<float> sediment(count, 0.0f);
    std::vector<float> area(count);
    std::vector<erosion::run> batches;
    breach_scratch scratch;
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
                erosion::diffuse(g, out, s.diffusion, critical, area.data(), pool);
        stage.add(count);
        if (steepest_receivers(g, out, receiver.data(), pool) > 0) {
            if (breach_pits(g, out, receiver.data(), order.data(), as_words(area), scratch, pool)) {
                update_receivers(g, out, receiver.data(), scratch.changed);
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
        erosion::share_out(ordered, order.data(), receiver.data(), area.data(), batches);
        // A sample's new height needs only its receiver's: the trunk first,
        // in order, then the branches in parallel. The cut of each sample
        // is kept as the sediment it gives.
        const erosion::incision cut{kdt, threshold, s.deposition, hi};
        auto solve = [&](std::uint32_t k) {
            erosion::solve(g, receiver.data(), area.data(), sediment.data(), cut, k);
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
            return area[r] > static_cast<float>(erosion::branch_area) ||
                   (receiver[r] & index_mask) == r;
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
                const erosion::run& r = batches[--batch];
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
                erosion::nearest_channel(g, area.data(), floor_threshold, order.data(), pool);
                erosion::wear_floors(g, out, area.data(), order.data(), floors, pool);
            }
            erosion::sink_border(g, lo, pool);
        }
        stage.add(count);
    }
    // Floors and the sunk border may leave hollows: cut open as the others.
    if (steepest_receivers(g, out, receiver.data(), pool) > 0 &&
        !breach_pits(g, out, receiver.data(), order.data(), as_words(area), scratch, pool))
        carve_depressions(g, out, order.data(), pool);
    stage.add(count);
    if (change) record_change(g, change, false, pool);
    return true;
}

}  // namespace hevrit
