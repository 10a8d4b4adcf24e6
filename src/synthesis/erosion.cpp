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
//   erosion-deposition model of Yuan et al. 2019, one pass downstream), so
//   valley floors and plains form where the flux is large for the area.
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
#include <cstring>
#include <limits>
#include <utility>
#include <vector>

#include "synthesis/drainage.h"

namespace hevrit {

namespace {

// K t of the whole run at amount 1.
constexpr double total_incision = 8.0;

// The channel threshold A_c as a share of the field's area: the area a
// hillside drains before water starts to cut.
constexpr double channel_share = 1.0 / 1024.0;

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

// Fills the hollows the creep left: every pit of the flow graph (a root
// that is no outlet) is lifted just above its lowest neighbour, as sediment
// fills a hollow, but never past hi, and the receivers around it are worked
// out again; a few rounds at most (a hollow of k samples takes about k),
// what is left stays a root for the step. Each round's lifts come from the
// heights before it, and the samples of a round are kept in index order, so
// the pits are shared over fixed pieces and the result is the serial one.
void fill_pits(const drainage::grid& g, const drainage::outlets& out, std::uint32_t* receiver,
               float hi, std::vector<std::uint32_t>& pits,
               std::vector<std::pair<std::uint32_t, float>>& lifts, worker_pool& pool) {
    using namespace drainage;
    const int n = g.n;
    const auto un = static_cast<std::size_t>(n);
    const std::size_t count = g.count();
    auto is_pit = [&](std::size_t k) {
        return (receiver[k] & index_mask) == k && !out.contains(g, k);
    };
    // Samples by blocks of lines, each block's in index order.
    const std::size_t blocks = block_count(un, diffusion_lines);
    const std::size_t block_samples = diffusion_lines * un;
    std::vector<std::vector<std::uint32_t>> found(blocks);
    auto joined = [&] {
        pits.clear();
        for (auto& f : found) {
            pits.insert(pits.end(), f.begin(), f.end());
            f.clear();
        }
    };
    pool.for_each_block(blocks, [&](std::size_t b) {
        const std::size_t k1 = std::min(count, (b + 1) * block_samples);
        for (std::size_t k = b * block_samples; k < k1; ++k)
            if (is_pit(k)) found[b].push_back(static_cast<std::uint32_t>(k));
    });
    joined();
    // Pieces of the list of samples a pass shares out.
    constexpr std::size_t piece = 1024;
    auto over_pieces = [&](std::size_t size, auto&& body) {
        pool.for_each_block(block_count(size, piece), [&](std::size_t b) {
            const std::size_t i1 = std::min(size, (b + 1) * piece);
            for (std::size_t i = b * piece; i < i1; ++i) body(i);
        });
    };
    for (int round = 0; round < pit_rounds && !pits.empty(); ++round) {
        lifts.resize(pits.size());
        over_pieces(pits.size(), [&](std::size_t i) {
            const std::uint32_t k = pits[i];
            float lowest = std::numeric_limits<float>::infinity();
            for_each_neighbour(n, g.wrap, static_cast<int>(k / un), static_cast<int>(k % un),
                               [&](std::size_t nb, bool) {
                                   if (g[nb] < lowest) lowest = g[nb];
                               });
            lifts[i] = {k, std::min(float_above(lowest), hi)};
        });
        // Only a lifted sample and its neighbours can change receiver: each
        // put in the block of its line, sorted there.
        for (const auto& [k, v] : lifts) {
            if (v > g[k]) g[k] = v;
            found[k / block_samples].push_back(k);
            for_each_neighbour(
                n, g.wrap, static_cast<int>(k / un), static_cast<int>(k % un),
                [&](std::size_t nb, bool) {
                    found[nb / block_samples].push_back(static_cast<std::uint32_t>(nb));
                });
        }
        pool.for_each_block(blocks, [&](std::size_t b) {
            std::vector<std::uint32_t>& f = found[b];
            std::sort(f.begin(), f.end());
            f.erase(std::unique(f.begin(), f.end()), f.end());
            for (std::uint32_t k : f) receiver[k] = steepest_receiver(g, out, k);
            f.erase(std::remove_if(f.begin(), f.end(), [&](std::uint32_t k) { return !is_pit(k); }),
                    f.end());
        });
        joined();
    }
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

    std::vector<std::uint32_t> receiver(count);
    std::vector<std::uint32_t> order(count);
    std::vector<float> sediment(count, 0.0f);
    std::vector<float> area(count);
    std::vector<run> batches;
    std::vector<std::pair<std::uint32_t, float>> lifts;
    std::vector<std::uint32_t> pits;
    // Counted a pass over the samples at a time: the first and the last
    // depression cut, and per step the creep, the routing, the order and
    // area, the solve and the sediment's passage.
    const int step_count = s.steps > 0 ? s.steps : 0;
    const stage_progress stage(progress, progress_stage::erosion,
                               count * (2 + 5 * static_cast<std::uint64_t>(step_count)));
    carve_depressions(g, out, receiver.data(), pool);
    stage.add(count);
    for (int step = 0; step < step_count; ++step) {
        // The creep first, then the flow graph of what it left, then the
        // incision along it. A graph made before the creep would have to
        // lift every sample the creep left below its old receiver, making
        // material where the hill tops come down; instead the few hollows
        // the creep leaves are roots of the graph for the step, and the
        // depressions are cut open again at the end. The creep borrows the
        // area's scratch, so the area comes after it.
        if (s.diffusion > 0.0 && range > 0.0 && critical > 0.0)
            for (int sub = 0; sub < s.substeps; ++sub)
                diffuse(g, out, s.diffusion, critical, area.data(), pool);
        stage.add(count);
        // The creep's hollows filled, a few rounds at most (a hollow of k
        // samples takes about k); what is left is cut open at the end.
        if (steepest_receivers(g, out, receiver.data(), pool) > 0)
            fill_pits(g, out, receiver.data(), hi, pits, lifts, pool);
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
    }
    // Solves and deposits keep every sample above its receiver; the creep's
    // hollows are drained as the first ones were.
    carve_depressions(g, out, receiver.data(), pool);
    stage.add(count);
    if (change) record_change(g, change, false, pool);
    return true;
}

}  // namespace hevrit
