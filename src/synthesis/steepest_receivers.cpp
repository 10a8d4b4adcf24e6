// The receiver of every sample by steepest descent (drainage.h), a line at
// a time on the vector unit: each sample's eight drops are compared in
// neighbour order with selects instead of branches, which the drops of
// real terrain would mispredict half the time.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "synthesis/drainage.h"
#include "synthesis/line_lanes.h"

namespace hevrit::drainage {

namespace {

// Lines per block: the split over threads, which the pits' count does not
// depend on.
constexpr int block_lines = 16;

// Neighbour j of for_each_neighbour's order, as offsets of line and
// position, and whether it is a corner.
constexpr int line_step[8] = {-1, -1, -1, 0, 0, 1, 1, 1};
constexpr int position_step[8] = {-1, 0, 1, -1, 1, -1, 0, 1};
constexpr bool corner[8] = {true, false, true, false, false, true, false, true};

// The receivers of line x into receiver (the line's n words), from the
// padded lines above, at and below it (lanes::load_line's); code is n
// words of scratch. Returns the line's pits.
std::size_t line_receivers(const grid& g, const outlets& out, double weight, int x,
                           const double* up, const double* mid, const double* down,
                           std::uint32_t* receiver, std::int64_t* code) {
    using lanes::doubles;
    using lanes::masks;
    const int n = g.n;
    const auto un = static_cast<std::size_t>(n);
    const double* const line_of[8] = {up, up, up, mid, mid, down, down, down};
    const doubles w = lanes::splat(weight);
    const doubles zero = lanes::splat(0.0);
    // The chosen neighbour per sample, -1 for none: a larger drop than every
    // one before it, strictly, so the first in order wins a tie.
    int p = 1;
    for (; p + lanes::width <= n + 1; p += lanes::width) {
        const doubles hk = lanes::load(mid + p);
        doubles steepest = zero;
        masks best = {-1, -1};
        for (int j = 0; j < 8; ++j) {
            const doubles drop = hk - lanes::load(line_of[j] + p + position_step[j]);
            const doubles slope = corner[j] ? drop * w : drop;
            const masks steeper = slope > steepest;
            steepest = steeper ? slope : steepest;
            best = steeper ? masks{j, j} : best;
        }
        std::memcpy(code + p - 1, &best, sizeof best);
    }
    for (; p <= n; ++p) {
        const double hk = mid[p];
        double steepest = 0.0;
        std::int64_t best = -1;
        for (int j = 0; j < 8; ++j) {
            const double drop = hk - line_of[j][p + position_step[j]];
            const double slope = corner[j] ? drop * weight : drop;
            if (slope > steepest) {
                steepest = slope;
                best = j;
            }
        }
        code[p - 1] = best;
    }
    const std::size_t row = static_cast<std::size_t>(x) * un;
    auto wrapped = [n](int i) { return i < 0 ? i + n : (i >= n ? i - n : i); };
    std::size_t pits = 0;
    for (int y = 0; y < n; ++y) {
        const std::size_t k = row + static_cast<std::size_t>(y);
        if (out.contains(g, k, x, y)) {
            receiver[y] = static_cast<std::uint32_t>(k);
            continue;
        }
        const std::int64_t j = code[y];
        if (j < 0) {
            receiver[y] = static_cast<std::uint32_t>(k);
            ++pits;
            continue;
        }
        const auto nb = static_cast<std::size_t>(wrapped(x + line_step[j])) * un +
                        static_cast<std::size_t>(wrapped(y + position_step[j]));
        receiver[y] = static_cast<std::uint32_t>(nb) | (corner[j] ? diagonal_bit : 0u);
    }
    return pits;
}

}  // namespace

std::size_t steepest_receivers(const grid& g, const outlets& out, std::uint32_t* receiver,
                               worker_pool& pool, double diagonal_weight) {
    const int n = g.n;
    const auto un = static_cast<std::size_t>(n);
    const std::size_t blocks = block_count(un, block_lines);
    std::vector<std::size_t> pits(blocks, 0);
    pool.for_each_block(blocks, [&](std::size_t b) {
        const int x0 = static_cast<int>(b) * block_lines;
        const int x1 = std::min(n, x0 + block_lines);
        const auto padded = un + 2;
        // Kept by each thread from block to block.
        thread_local std::vector<double> lines;
        thread_local std::vector<std::int64_t> code;
        lines.resize(3 * padded);
        code.resize(un);
        double* up = lines.data();
        double* mid = up + padded;
        double* down = mid + padded;
        auto line_at = [n](int x) { return x < 0 ? x + n : (x >= n ? x - n : x); };
        std::size_t local = 0;
        bool rolled = false;
        for (int x = x0; x < x1; ++x) {
            std::uint32_t* line = receiver + static_cast<std::size_t>(x) * un;
            if (!g.wrap && (x == 0 || x + 1 == n)) {
                // A border line: outlets only.
                for (std::size_t y = 0; y < un; ++y)
                    line[y] = static_cast<std::uint32_t>(static_cast<std::size_t>(x) * un + y);
                rolled = false;
                continue;
            }
            if (rolled) {
                std::swap(up, mid);
                std::swap(mid, down);
            } else {
                lanes::load_line(g, line_at(x - 1), up);
                lanes::load_line(g, x, mid);
            }
            lanes::load_line(g, line_at(x + 1), down);
            local += line_receivers(g, out, diagonal_weight, x, up, mid, down, line, code.data());
            rolled = true;
        }
        pits[b] = local;
    });
    std::size_t total = 0;
    for (std::size_t p : pits) total += p;
    return total;
}

}  // namespace hevrit::drainage
