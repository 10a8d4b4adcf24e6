// Stream-power erosion, E = K A^m S^n with m = 1/2 and n = 1, solved
// implicitly from the outlets upstream (Braun and Willett 2013): each step
// is one pass in upstream order and is stable for any step length. Heights
// are measured in the field's own range and distances in samples; with
// m = 1/2 the area in samples over the distance in samples is the same
// number as area in field widths squared over distance in field widths, so
// the same settings give the same look at every mesh size.
#include "synthesis/erosion.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

#include "synthesis/drainage.h"

namespace hevrit {

namespace {

// K t of the whole run at amount 1, in steps of K dt = total / steps: it
// carves the main valleys down to base level and leaves the hill tops
// standing.
constexpr double total_incision = 4.0;

constexpr double sqrt2 = 1.41421356237309504880;

// The next float above x (x finite), as std::nextafter(x, +inf) gives it,
// without the library call in the inner loops; the largest float has no
// finite one above it and stays.
float float_above(float x) {
    if (x == 0.0f) return std::numeric_limits<float>::denorm_min();
    if (x == std::numeric_limits<float>::max()) return x;
    std::uint32_t bits;
    std::memcpy(&bits, &x, sizeof bits);
    bits = x > 0.0f ? bits + 1 : bits - 1;
    std::memcpy(&x, &bits, sizeof bits);
    return x;
}
constexpr double inv_sqrt2 = 0.70710678118654752440;

// Samples a branch of the flow graph may drain at most; larger ones belong
// to the trunk, solved in order before the branches are shared out.
constexpr std::size_t branch_area = 4096;

// Lines per block of the diffusion pass: fixed, so the split of the work
// does not depend on the thread count.
constexpr int diffusion_lines = 16;

// One explicit step of linear hillslope diffusion, h += kappa * (sum of the
// four edge neighbours - 4 h), for every sample but the outlets. The new
// heights are formed in scratch (stride 2, the mesh's imaginary parts) from
// the old ones and then copied back, both in parallel over fixed blocks of
// lines. kappa <= 1/4 keeps it stable.
void diffuse(const drainage::grid& g, const drainage::outlets& out, double kappa, float* scratch,
             worker_pool& pool) {
    const int n = g.n;
    const auto un = static_cast<std::size_t>(n);
    const std::size_t blocks = block_count(un, diffusion_lines);
    auto lines = [&](std::size_t b, auto&& body) {
        const int x0 = static_cast<int>(b) * diffusion_lines;
        const int x1 = std::min(n, x0 + diffusion_lines);
        for (int x = x0; x < x1; ++x) body(x);
    };
    pool.for_each_block(blocks, [&](std::size_t b) {
        lines(b, [&](int x) {
            const int xm = x == 0 ? (g.wrap ? n - 1 : -1) : x - 1;
            const int xp = x + 1 == n ? (g.wrap ? 0 : -1) : x + 1;
            for (int y = 0; y < n; ++y) {
                const std::size_t k =
                    static_cast<std::size_t>(x) * un + static_cast<std::size_t>(y);
                const float h = g[k];
                float v = h;
                const int ym = y == 0 ? (g.wrap ? n - 1 : -1) : y - 1;
                const int yp = y + 1 == n ? (g.wrap ? 0 : -1) : y + 1;
                // Without wrap the border samples are outlets, so every
                // sample diffused here has its four neighbours.
                if (!out.contains(g, k, x, y) && xm >= 0 && xp >= 0 && ym >= 0 && yp >= 0) {
                    const double sum =
                        static_cast<double>(
                            g[static_cast<std::size_t>(xm) * un + static_cast<std::size_t>(y)]) +
                        static_cast<double>(
                            g[static_cast<std::size_t>(xp) * un + static_cast<std::size_t>(y)]) +
                        static_cast<double>(
                            g[static_cast<std::size_t>(x) * un + static_cast<std::size_t>(ym)]) +
                        static_cast<double>(
                            g[static_cast<std::size_t>(x) * un + static_cast<std::size_t>(yp)]);
                    v = static_cast<float>(static_cast<double>(h) +
                                           kappa * (sum - 4.0 * static_cast<double>(h)));
                }
                scratch[2 * k] = v;
            }
        });
    });
    pool.for_each_block(blocks, [&](std::size_t b) {
        lines(b, [&](int x) {
            for (int y = 0; y < n; ++y) {
                const std::size_t k =
                    static_cast<std::size_t>(x) * un + static_cast<std::size_t>(y);
                g[k] = scratch[2 * k];
            }
        });
    });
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

bool erode_field(complex_mesh& mesh, int n, bool wrap, const erosion_settings& s,
                 worker_pool& pool) {
    if (n > drainage::max_side) return false;
    if (n < 3) return true;
    using namespace drainage;
    const grid g{mesh.samples(), 2, n, wrap};
    const std::size_t count = g.count();
    float* const area = mesh.samples() + 1;  // the imaginary parts
    const outlets out = outlets::of(g);

    // The field's height range, for the talus limit in height per sample.
    float lo = g[0];
    float hi = g[0];
    for (std::size_t k = 1; k < count; ++k) {
        if (g[k] < lo) lo = g[k];
        if (g[k] > hi) hi = g[k];
    }
    const double talus_drop =
        s.talus * (static_cast<double>(hi) - static_cast<double>(lo)) / static_cast<double>(n);
    const double kdt = total_incision * s.amount / (s.steps > 0 ? s.steps : 1);

    std::vector<std::uint32_t> receiver(count);
    std::vector<std::uint32_t> order(count);
    struct run {
        std::size_t from, to;  // a stretch of order
    };
    std::vector<run> batches;
    carve_depressions(g, out, receiver.data());
    for (int step = 0; step < s.steps; ++step) {
        steepest_receivers(g, out, receiver.data(), pool);
        const std::size_t ordered = upstream_order(n, wrap, receiver.data(), order.data());
        // Diffusion first, then the incision: the solve below lifts every
        // sample just above its receiver where rounding, or diffusion
        // filling a narrow valley floor from its sides, left it level or
        // lower, so the flow graph stays strictly downhill. Diffusion
        // borrows the area's scratch, so the area comes after it.
        if (s.diffusion > 0.0) diffuse(g, out, s.diffusion, area, pool);
        drainage_area(ordered, order.data(), receiver.data(), area, 2);
        auto solve = [&](std::uint32_t k) {
            const std::uint32_t w = receiver[k];
            const std::uint32_t r = w & index_mask;
            if (r == k) return;
            const bool diagonal = (w & diagonal_bit) != 0;
            const float hr = g[r];
            const double f = kdt *
                             std::sqrt(static_cast<double>(area[2 * static_cast<std::size_t>(k)])) *
                             (diagonal ? inv_sqrt2 : 1.0);
            double cut = (static_cast<double>(g[k]) + f * static_cast<double>(hr)) / (1.0 + f);
            // An incision too large for double precision: its limit is the
            // receiver's height.
            if (!(std::fabs(cut) <= std::numeric_limits<float>::max()))
                cut = static_cast<double>(hr);
            const double cap = static_cast<double>(hr) + talus_drop * (diagonal ? sqrt2 : 1.0);
            float v = static_cast<float>(cut < cap ? cut : cap);
            // Level with or below its receiver (rounding, diffusion): lift.
            const float above = float_above(hr);
            if (!(v >= above)) v = above;
            g[k] = v;
        };
        // A sample's new height needs only its receiver's, so the order
        // splits into the trunk (samples draining more than branch_area,
        // solved first, in order) and the branches hanging from it: each
        // a run of the depth-first order as long as its area, independent
        // of the others once the trunk is done. The branches are shared out
        // in batches fixed by the field, never by the thread count, and the
        // heights are the same whichever thread solves them. A branch's
        // area is below 2^24, so its float is its exact sample count.
        batches.clear();
        for (std::size_t i = 0; i < ordered;) {
            const std::uint32_t k = order[i];
            const float a = area[2 * static_cast<std::size_t>(k)];
            if (a > static_cast<float>(branch_area) || (receiver[k] & index_mask) == k) {
                solve(k);
                ++i;
                continue;
            }
            const auto length = static_cast<std::size_t>(a);
            // Branches side by side in the order join one batch.
            if (!batches.empty() && batches.back().to == i &&
                batches.back().to - batches.back().from < branch_area)
                batches.back().to = i + length;
            else
                batches.push_back({i, i + length});
            i += length;
        }
        pool.for_each_block(batches.size(), [&](std::size_t b) {
            for (std::size_t i = batches[b].from; i < batches[b].to; ++i) solve(order[i]);
        });
    }
    return true;
}

}  // namespace hevrit
