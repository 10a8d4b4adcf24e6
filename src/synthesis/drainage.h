// Water on a square grid of heights: the eight neighbours of a sample, where
// water leaves the field, depression filling by priority flood, the
// steepest-descent receiver of every sample, an order from the outlets
// upstream and the drainage area. The erosion stage and the drainage
// measurements share them. Everything here is serial or split over fixed
// blocks of lines, with fixed tie-breaking, so the results do not depend on
// the thread count.
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/pool.h"

namespace hevrit::drainage {

// A receiver word: the sample index of the receiver, with this bit set when
// it is a diagonal neighbour. A sample that is its own receiver is a root (an
// outlet, or a pit where nothing lower is near). Indices stay below 2^30
// (meshes up to max_side), so the bit and the marker below are free.
inline constexpr std::uint32_t diagonal_bit = std::uint32_t{1} << 31;
inline constexpr std::uint32_t index_mask = diagonal_bit - 1;
inline constexpr std::uint32_t unvisited = 0xFFFFFFFFu;
inline constexpr int max_side = 32768;

// Heights: n*n floats, sample k = x*n + y at h[k * stride] (stride 2 reads
// the real parts of a complex mesh). With wrap the field is a torus;
// without it the border samples have fewer neighbours.
struct grid {
    float* h;
    std::size_t stride;
    int n;
    bool wrap;

    float& operator[](std::size_t k) const { return h[k * stride]; }
    std::size_t count() const { return static_cast<std::size_t>(n) * static_cast<std::size_t>(n); }
};

// Calls visit(index, diagonal) for each neighbour of (x, y) in the fixed
// order (x-1, y-1), (x-1, y), (x-1, y+1), (x, y-1), (x, y+1), (x+1, y-1),
// (x+1, y), (x+1, y+1); with wrap the indices wrap around. n must be at least
// 3, so that the eight are distinct.
template <class Visit>
inline void for_each_neighbour(int n, bool wrap, int x, int y, Visit&& visit) {
    const auto un = static_cast<std::size_t>(n);
    int xs[3] = {x - 1, x, x + 1};
    int ys[3] = {y - 1, y, y + 1};
    if (wrap) {
        if (xs[0] < 0) xs[0] = n - 1;
        if (xs[2] == n) xs[2] = 0;
        if (ys[0] < 0) ys[0] = n - 1;
        if (ys[2] == n) ys[2] = 0;
    }
    for (int i = 0; i < 3; ++i) {
        if (xs[i] < 0 || xs[i] >= n) continue;
        const std::size_t row = static_cast<std::size_t>(xs[i]) * un;
        for (int j = 0; j < 3; ++j) {
            if (i == 1 && j == 1) continue;
            if (ys[j] < 0 || ys[j] >= n) continue;
            visit(row + static_cast<std::size_t>(ys[j]), i != 1 && j != 1);
        }
    }
}

// Where water leaves the field. Without wrap: every border sample. With
// wrap there is no border, so the field's lowest level is its sea: the
// samples equal to the smallest height. Either way the outlets keep their
// heights, and every other sample drains to one of them.
struct outlets {
    bool wrap;
    int n;
    float base;  // the smallest height (wrap only)

    static outlets of(const grid& g);
    bool contains(const grid& g, std::size_t k) const {
        const auto un = static_cast<std::size_t>(n);
        return contains(g, k, static_cast<int>(k / un), static_cast<int>(k % un));
    }
    // The same for sample k at (x, y).
    bool contains(const grid& g, std::size_t k, int x, int y) const {
        if (wrap) return g[k] <= base;
        return x == 0 || y == 0 || x + 1 == n || y + 1 == n;
    }
};

// Priority flood from the outlets. Every sample below the lowest level at
// which water could leave it (its spill level) is raised to that level, so
// no closed depression is left. With epsilon, each raised sample (and each
// one on a flat) is set one float step above the sample it was reached
// from, so every sample but the outlets ends strictly higher than one of its
// neighbours. mark (n*n words) is scratch. Returns the number of samples
// raised.
std::size_t fill_depressions(const grid& g, const outlets& out, std::uint32_t* mark, bool epsilon);

// Priority flood from the outlets that cuts instead of fills: where the
// flood first reaches a sample no higher than the one it came from (the rim
// of a closed depression), the path back towards the outlet is lowered just
// below it, so the depression drains through a channel cut in its rim and
// keeps its own shape. Afterwards every sample but the roots is strictly
// higher than one of its neighbours, and no sample is higher than before.
// A path may be cut through a border outlet; the lowest samples of a
// periodic field are never reached. parent (n*n words) is scratch.
void carve_depressions(const grid& g, const outlets& out, std::uint32_t* parent);

// For every sample the neighbour of steepest descent (height drop over
// distance, diagonal distance sqrt 2), the first in neighbour order on ties;
// outlets, and samples with no lower neighbour, are their own receivers.
// Returns the number of non-outlet samples with no lower neighbour (pits).
std::size_t steepest_receivers(const grid& g, const outlets& out, std::uint32_t* receiver,
                               worker_pool& pool);

// The receiver steepest_receivers gives sample k, for one sample (after a
// change of a few heights).
std::uint32_t steepest_receiver(const grid& g, const outlets& out, std::size_t k);

// Writes into order every sample once, each after its receiver: each root
// in scan order followed by everything that drains to it, depth first
// upstream. Returns the number written, which is n*n when every receiver
// chain ends at a root (a chain that loops is left out).
std::size_t upstream_order(int n, bool wrap, const std::uint32_t* receiver, std::uint32_t* order);

// Drainage area in samples: 1 for each sample plus the area of every sample
// that drains into it, at area[k * stride], for the count samples of order
// (upstream_order's); samples it left out keep what area held.
void drainage_area(std::size_t count, const std::uint32_t* order, const std::uint32_t* receiver,
                   float* area, std::size_t stride);

}  // namespace hevrit::drainage
