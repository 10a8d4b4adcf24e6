// Water on a square grid of heights: outlets, priority-flood filling,
// steepest-descent receivers, the upstream order and drainage area.
#include "synthesis/drainage.h"

#include <algorithm>
#include <cmath>
#include <deque>
#include <queue>
#include <vector>

namespace hevrit::drainage {

namespace {

// Lines per block of the parallel passes: fixed, so the split of the work
// does not depend on the thread count.
constexpr int block_lines = 16;

constexpr double inv_sqrt2 = 0.70710678118654752440;

struct open_cell {
    float h;
    std::uint32_t k;
};

// Lowest height first; among equal heights the lowest index, so the flood
// visits samples in one fixed order.
struct higher {
    bool operator()(const open_cell& a, const open_cell& b) const {
        if (a.h != b.h) return a.h > b.h;
        return a.k > b.k;
    }
};

}  // namespace

outlets outlets::of(const grid& g) {
    float lo = g[0];
    const std::size_t count = g.count();
    for (std::size_t k = 1; k < count; ++k)
        if (g[k] < lo) lo = g[k];
    return {g.wrap, g.n, lo};
}

std::size_t fill_depressions(const grid& g, const outlets& out, std::uint32_t* mark, bool epsilon) {
    const std::size_t count = g.count();
    const int n = g.n;
    const auto un = static_cast<std::size_t>(n);
    std::fill(mark, mark + count, unvisited);
    std::priority_queue<open_cell, std::vector<open_cell>, higher> open;
    std::deque<std::uint32_t> pit;
    for (std::size_t k = 0; k < count; ++k) {
        if (out.contains(g, k)) {
            mark[k] = 0;
            open.push({g[k], static_cast<std::uint32_t>(k)});
        }
    }
    std::size_t raised = 0;
    while (!open.empty() || !pit.empty()) {
        std::uint32_t c;
        if (!pit.empty()) {
            c = pit.front();
            pit.pop_front();
        } else {
            c = open.top().k;
            open.pop();
        }
        const float hc = g[c];
        const float floor = epsilon ? std::nextafter(hc, INFINITY) : hc;
        const int x = static_cast<int>(c / un);
        const int y = static_cast<int>(c % un);
        for_each_neighbour(n, g.wrap, x, y, [&](std::size_t nb, bool) {
            if (mark[nb] != unvisited) return;
            mark[nb] = 0;
            float& h = g[nb];
            if (h <= floor) {
                if (h < floor) ++raised;
                h = floor;
                pit.push_back(static_cast<std::uint32_t>(nb));
            } else {
                open.push({h, static_cast<std::uint32_t>(nb)});
            }
        });
    }
    return raised;
}

void carve_depressions(const grid& g, const outlets& out, std::uint32_t* parent) {
    const std::size_t count = g.count();
    const int n = g.n;
    const auto un = static_cast<std::size_t>(n);
    std::fill(parent, parent + count, unvisited);
    std::priority_queue<open_cell, std::vector<open_cell>, higher> open;
    for (std::size_t k = 0; k < count; ++k) {
        if (out.contains(g, k)) {
            parent[k] = static_cast<std::uint32_t>(k);
            open.push({g[k], static_cast<std::uint32_t>(k)});
        }
    }
    while (!open.empty()) {
        const std::uint32_t c = open.top().k;
        open.pop();
        const int x = static_cast<int>(c / un);
        const int y = static_cast<int>(c % un);
        for_each_neighbour(n, g.wrap, x, y, [&](std::size_t nb, bool) {
            if (parent[nb] != unvisited) return;
            parent[nb] = c;
            const float h = g[nb];
            // Lower the path from c towards its root until it runs below h.
            float v = h;
            std::uint32_t p = c;
            while (!(g[p] < v)) {
                v = std::nextafter(v, -INFINITY);
                g[p] = v;
                if (parent[p] == p) break;
                p = parent[p];
            }
            open.push({h, static_cast<std::uint32_t>(nb)});
        });
    }
}

std::size_t steepest_receivers(const grid& g, const outlets& out, std::uint32_t* receiver,
                               worker_pool& pool) {
    const int n = g.n;
    const auto un = static_cast<std::size_t>(n);
    const std::size_t blocks = block_count(un, block_lines);
    std::vector<std::size_t> pits(blocks, 0);
    pool.for_each_block(blocks, [&](std::size_t b) {
        const int x0 = static_cast<int>(b) * block_lines;
        const int x1 = std::min(n, x0 + block_lines);
        std::size_t local = 0;
        for (int x = x0; x < x1; ++x) {
            for (int y = 0; y < n; ++y) {
                const std::size_t k =
                    static_cast<std::size_t>(x) * un + static_cast<std::size_t>(y);
                std::uint32_t best = static_cast<std::uint32_t>(k);
                if (!out.contains(g, k, x, y)) {
                    const double hk = g[k];
                    double steepest = 0.0;
                    auto consider = [&](std::size_t nb, bool diagonal) {
                        const double drop = hk - static_cast<double>(g[nb]);
                        const double slope = diagonal ? drop * inv_sqrt2 : drop;
                        if (slope > steepest) {
                            steepest = slope;
                            best = static_cast<std::uint32_t>(nb) | (diagonal ? diagonal_bit : 0u);
                        }
                    };
                    if (x > 0 && y > 0 && x + 1 < n && y + 1 < n) {
                        // Away from the border: for_each_neighbour's order.
                        consider(k - un - 1, true);
                        consider(k - un, false);
                        consider(k - un + 1, true);
                        consider(k - 1, false);
                        consider(k + 1, false);
                        consider(k + un - 1, true);
                        consider(k + un, false);
                        consider(k + un + 1, true);
                    } else {
                        for_each_neighbour(n, g.wrap, x, y, consider);
                    }
                    if (steepest == 0.0) ++local;
                }
                receiver[k] = best;
            }
        }
        pits[b] = local;
    });
    std::size_t total = 0;
    for (std::size_t p : pits) total += p;
    return total;
}

std::uint32_t steepest_receiver(const grid& g, const outlets& out, std::size_t k) {
    const auto un = static_cast<std::size_t>(g.n);
    const int x = static_cast<int>(k / un);
    const int y = static_cast<int>(k % un);
    std::uint32_t best = static_cast<std::uint32_t>(k);
    if (out.contains(g, k, x, y)) return best;
    const double hk = g[k];
    double steepest = 0.0;
    for_each_neighbour(g.n, g.wrap, x, y, [&](std::size_t nb, bool diagonal) {
        const double drop = hk - static_cast<double>(g[nb]);
        const double slope = diagonal ? drop * inv_sqrt2 : drop;
        if (slope > steepest) {
            steepest = slope;
            best = static_cast<std::uint32_t>(nb) | (diagonal ? diagonal_bit : 0u);
        }
    });
    return best;
}

std::size_t upstream_order(int n, bool wrap, const std::uint32_t* receiver, std::uint32_t* order) {
    const auto un32 = static_cast<std::uint32_t>(n);
    const std::size_t count = static_cast<std::size_t>(n) * static_cast<std::size_t>(n);
    // The line of a sample by a shift where n is a power of two, else by a
    // 32-bit division (indices stay below 2^30).
    int shift = -1;
    if ((un32 & (un32 - 1)) == 0)
        for (shift = 0; (std::uint32_t{1} << shift) != un32;) ++shift;
    // Depth first from each root in scan order, so that consecutive samples
    // of the order mostly lie side by side up a channel and the passes that
    // follow the order stay in the cache. The samples still to visit are
    // stacked at the end of order itself: a sample is either written, or
    // stacked, or neither, so the two never meet.
    std::size_t tail = 0;
    std::size_t top = count;
    auto push_donors = [&](std::uint32_t c) {
        const std::uint32_t x = shift >= 0 ? c >> shift : c / un32;
        const std::uint32_t y = c - x * un32;
        if (x > 0 && y > 0 && x + 1 < un32 && y + 1 < un32) {
            // Away from the border: the eight in for_each_neighbour's order.
            const std::uint32_t around[8] = {c - un32 - 1, c - un32, c - un32 + 1, c - 1, c + 1,
                                             c + un32 - 1, c + un32, c + un32 + 1};
            for (std::uint32_t nb : around)
                if ((receiver[nb] & index_mask) == c) order[--top] = nb;
            return;
        }
        for_each_neighbour(n, wrap, static_cast<int>(x), static_cast<int>(y),
                           [&](std::size_t nb, bool) {
                               if (nb != c && (receiver[nb] & index_mask) == c)
                                   order[--top] = static_cast<std::uint32_t>(nb);
                           });
    };
    for (std::size_t k = 0; k < count; ++k) {
        if ((receiver[k] & index_mask) != k) continue;
        order[--top] = static_cast<std::uint32_t>(k);
        while (top < count) {
            const std::uint32_t c = order[top++];
            order[tail++] = c;
            push_donors(c);
        }
    }
    return tail;
}

void drainage_area(std::size_t count, const std::uint32_t* order, const std::uint32_t* receiver,
                   float* area, std::size_t stride) {
    // By the order, so that with a loop left out of it the samples of the
    // order still start from one each.
    for (std::size_t i = 0; i < count; ++i)
        area[static_cast<std::size_t>(order[i]) * stride] = 1.0f;
    for (std::size_t i = count; i-- > 0;) {
        const std::uint32_t k = order[i];
        const std::uint32_t r = receiver[k] & index_mask;
        if (r != k) area[r * stride] += area[static_cast<std::size_t>(k) * stride];
    }
}

}  // namespace hevrit::drainage
