// A small landscape-evolution model run on the shaped field. Each step:
//
// - hillslope transport: nonlinear (critical-slope) diffusion, whose flux
//   grows without bound as the slope nears the critical slope, so hillsides
//   approach the limit smoothly instead of collecting at a hard cap;
// - routing: each sample drains to the neighbour that would take the
//   largest share of a multiple-flow-direction split (slope times the width
//   of contour the water crosses), which keeps channels off the diagonals
//   where steepest descent would send half of them; the upstream order and
//   the drained area;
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
#include "synthesis/erosion_passes.h"
#include "synthesis/pit_cuts.h"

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

// A float array borrowed as scratch words.
std::uint32_t* as_words(std::vector<float>& v) {
    static_assert(sizeof(float) == sizeof(std::uint32_t));
    return reinterpret_cast<std::uint32_t*>(v.data());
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

erosion::run_constants erosion::run_constants_of(int n, bool wrap, const erosion_settings& s,
                                                 float lo, float hi, float base) {
    run_constants c{};
    c.range = static_cast<double>(hi) - static_cast<double>(lo);
    c.critical = s.talus * c.range / static_cast<double>(n);
    c.step_count = s.steps > 0 ? s.steps : 0;
    const int steps = s.steps > 0 ? s.steps : 1;
    const double kdt = total_incision * s.amount / steps;
    const double threshold = channel_share * static_cast<double>(n) * static_cast<double>(n);
    c.cut = {kdt, threshold, s.deposition, hi};
    // The floors take the same channels as the incision, by the same area.
    // Worn floors stay above the sea of a periodic field, and within the
    // field's range.
    c.floor = {static_cast<float>(threshold), s.floor_width, c.critical,
               std::min(1.0, floor_wear * s.amount * 10.0 / steps),
               wrap ? std::min(drainage::float_above(base), hi) : lo};
    return c;
}

namespace {

// The first heights into change, and at the end the final ones less them,
// in parallel over fixed blocks of lines (each sample on its own).
void record_change(const drainage::grid& g, float* change, bool first, worker_pool& pool) {
    const auto un = static_cast<std::size_t>(g.n);
    pool.for_each_block(block_count(un, erosion::block_lines), [&](std::size_t b) {
        const std::size_t from = b * erosion::block_lines * un;
        const std::size_t to = std::min(g.count(), from + erosion::block_lines * un);
        for (std::size_t k = from; k < to; ++k)
            change[k] = first ? g[k]
                              : static_cast<float>(static_cast<double>(g[k]) -
                                                   static_cast<double>(change[k]));
    });
}

}  // namespace

// Up to this many samples the drained areas are whole numbers below 2^24,
// which float sums in any order give exactly.
constexpr std::size_t serial_area_limit = std::size_t{1} << 24;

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
    const erosion::run_constants c = erosion::run_constants_of(n, wrap, s, lo, hi, out.base);
    const double range = c.range;
    const double critical = c.critical;
    const auto floor_threshold = c.floor.threshold;
    const double floor_rate = c.floor.rate;
    const erosion::floors& floors = c.floor;

    // Three arrays of n*n words and one of bytes. words holds the
    // receivers while the water is routed and the depressions are cut,
    // and, once the receivers are kept as codes, the drained area (and the
    // creep's scratch); order the cuts' marks, then the upstream order, then
    // the floors' nearest channels.
    std::vector<float> words(count);
    std::vector<std::uint32_t> order(count);
    std::vector<std::uint8_t> codes(count);
    std::uint32_t* const receiver = as_words(words);
    float* const area = words.data();
    const receiver_codes to(codes.data(), n, wrap);
    std::vector<erosion::run> batches;
    std::vector<std::uint32_t> feet;
    pit_cuts::breach_scratch scratch;
    // Cuts open the closed depressions of the field as it stands, from the
    // receivers steepest_receivers gives it; with keep, codes then holds the
    // receivers of the cut field. They are coded before the cut: the cut
    // reads the receivers' words only to find the pits, before its floods
    // note in parent where each sample was reached from, so those notes go
    // into the same words; after it only the receivers of the samples it
    // lowered and of their neighbours change, as update_receivers gives
    // them.
    const auto cut_open = [&](bool keep) {
        const std::size_t pits =
            steepest_receivers(g, out, receiver, pool, erosion::receiver_weight);
        if (keep) encode_receivers(n, receiver, codes.data(), pool);
        if (pits == 0) return;
        if (pit_cuts::breach_pits(g, out, receiver, order.data(), receiver, scratch, pool)) {
            if (!keep) return;
            pit_cuts::update_receivers(g, out, receiver, scratch.changed, erosion::receiver_weight);
            const auto un = static_cast<std::size_t>(n);
            for (const std::uint32_t k : scratch.changed) {
                codes[k] = receiver_code(n, k, receiver[k]);
                for_each_neighbour(
                    n, wrap, static_cast<int>(k / un), static_cast<int>(k % un),
                    [&](std::size_t nb, bool) { codes[nb] = receiver_code(n, nb, receiver[nb]); });
            }
        } else {
            carve_depressions(g, out, order.data(), pool);
            if (!keep) return;
            steepest_receivers(g, out, receiver, pool, erosion::receiver_weight);
            encode_receivers(n, receiver, codes.data(), pool);
        }
    };
    // Counted a pass over the samples at a time: the first and the last
    // depression cut, and per step the creep, the depression cut and the
    // routing, the order and area, the solve, the sediment's passage and
    // the floors.
    const int step_count = c.step_count;
    const stage_progress stage(progress, progress_stage::erosion,
                               count * (2 + 6 * static_cast<std::uint64_t>(step_count)));
    // The field as shaped has closed depressions everywhere: cut open from
    // their pits as every step's are (a flood of the whole field from the
    // outlets only where some pit finds no way out), which leaves the large
    // forms as they were and costs floods of each depression alone.
    cut_open(false);
    // What the first cut kept is let go before the sediment's array is
    // made: its floods' fronts and the list of what it lowered are long,
    // and the first step routes the field afresh.
    scratch = pit_cuts::breach_scratch{};
    std::vector<float> sediment(count, 0.0f);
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
                erosion::diffuse(g, out, s.diffusion, critical, area, pool);
        stage.add(count);
        // From here on the walks read the receivers' codes, and words holds
        // the areas.
        cut_open(true);
        stage.add(count);
        // On one thread the serial walks (the order, then the areas down
        // it) cost half of the shared ones; their areas are the same while
        // every sum is a whole number a float holds exactly (2^24 samples).
        std::size_t ordered = 0;
        if (pool.size() == 1 && count <= serial_area_limit) {
            ordered = upstream_order(to, order.data());
            drainage_area(ordered, order.data(), to, area);
        } else {
            drainage_area(to, area, pool);
            ordered = upstream_order(to, area, order.data(), pool);
        }
        stage.add(count);
        erosion::share_out(ordered, order.data(), to, area, batches);
        // A sample's new height needs only its receiver's: the trunk first,
        // in order, then the branches in parallel. The cut of each sample
        // is kept as the sediment it gives.
        const erosion::incision& cut = c.cut;
        auto solve = [&](std::uint32_t k) {
            erosion::solve(g, to.of(k), to.diagonal(k), area, sediment.data(), cut, k);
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
            const std::uint32_t r = to.of(k);
            const float q = std::max(sediment[k], 0.0f);
            sediment[k] = q;
            if (!on) return;
            if (r != k) sediment[r] += q;
            per_area(k);
        };
        auto foot = [&](std::uint32_t k) {
            const std::uint32_t r = to.of(k);
            return area[r] > static_cast<float>(erosion::branch_area) || codes[r] == own_code;
        };
        // Each batch notes its feet, top down, so the trunk's pass visits
        // them alone rather than every sample of the batch. They go into
        // the top of the batch's own stretch of the order, which nothing
        // reads again this step (the k-th foot found lies at or above the
        // place read): a list beside the order would hold millions of them.
        feet.resize(batches.size());
        pool.for_each_block(batches.size(), [&](std::size_t b) {
            std::size_t top = batches[b].to;
            for (std::size_t i = batches[b].to; i-- > batches[b].from;) {
                const std::uint32_t k = order[i];
                const bool at_foot = foot(k);
                pass(k, !at_foot);
                if (at_foot) order[--top] = k;
            }
            feet[b] = static_cast<std::uint32_t>(batches[b].to - top);
        });
        std::size_t batch = batches.size();
        for (std::size_t i = ordered; i-- > 0;) {
            if (batch > 0 && batches[batch - 1].to == i + 1) {
                const erosion::run& r = batches[--batch];
                for (std::size_t j = r.to; j-- > r.to - feet[batch];) {
                    const std::uint32_t k = order[j];
                    sediment[to.of(k)] += sediment[k];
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
                erosion::nearest_channel(g, area, floor_threshold, order.data(), pool);
                erosion::wear_floors(g, out, area, order.data(), floors, pool);
            }
            erosion::sink_border(g, lo, pool);
        }
        stage.add(count);
    }
    // Floors and the sunk border may leave hollows: cut open as the others.
    cut_open(false);
    stage.add(count);
    if (change) record_change(g, change, false, pool);
    return true;
}

}  // namespace hevrit
