// Water on a square grid of heights: outlets, priority-flood filling,
// steepest-descent receivers, the upstream order and drainage area.
#include "synthesis/drainage.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <functional>
#include <limits>
#include <queue>
#include <vector>

namespace hevrit::drainage {

namespace {

// Lines per block of the parallel passes: fixed, so the split of the work
// does not depend on the thread count.
constexpr int block_lines = 16;

// The next float below x (finite), as std::nextafter(x, -inf) gives it,
// without the library call in the flood's inner loop.
float float_below(float x) {
    if (x == 0.0f) return -std::numeric_limits<float>::denorm_min();
    std::uint32_t bits;
    std::memcpy(&bits, &x, sizeof bits);
    bits = x > 0.0f ? bits - 1 : bits + 1;
    std::memcpy(&x, &bits, sizeof bits);
    return x;
}

}  // namespace

outlets outlets::of(const grid& g) {
    float lo = g[0];
    const std::size_t count = g.count();
    for (std::size_t k = 1; k < count; ++k)
        if (g[k] < lo) lo = g[k];
    return {g.wrap, g.n, lo};
}

namespace {

// The epsilon fill as a priority flood: samples are taken by (height,
// index) key, each set when first reached, at max(own, float_above of the
// sample it was reached from), and queued at that height like any other.
// Samples leave the queue in the order of their final heights, so the one
// a sample is first reached from is its lowest neighbour, and the heights
// are the fixed point fill_depressions states. (Only at the largest float,
// where float_above stays put, can a key fall below the last one taken:
// flood_front takes those.)
std::size_t fill_with_epsilon(const grid& g, const outlets& out, std::uint32_t* mark) {
    const std::size_t count = g.count();
    const int n = g.n;
    const auto un = static_cast<std::size_t>(n);
    std::fill(mark, mark + count, unvisited);
    flood_front open;
    for (std::size_t k = 0; k < count; ++k) {
        if (out.contains(g, k)) {
            mark[k] = 0;
            open.push(flood_key(g[k], k));
        }
    }
    std::size_t raised = 0;
    while (!open.empty()) {
        const std::uint32_t c = flood_index(open.pop());
        const float floor = float_above(g[c]);
        const int x = static_cast<int>(c / un);
        const int y = static_cast<int>(c % un);
        for_each_neighbour(n, g.wrap, x, y, [&](std::size_t nb, bool) {
            if (mark[nb] != unvisited) return;
            mark[nb] = 0;
            float& h = g[nb];
            if (h < floor) {
                h = floor;
                ++raised;
            }
            open.push(flood_key(h, nb));
        });
    }
    return raised;
}

}  // namespace

std::size_t fill_depressions(const grid& g, const outlets& out, std::uint32_t* mark, bool epsilon) {
    if (epsilon) return fill_with_epsilon(g, out, mark);
    const std::size_t count = g.count();
    const int n = g.n;
    const auto un = static_cast<std::size_t>(n);
    std::fill(mark, mark + count, unvisited);
    // Heights only rise along the flood: a sample pushed lies above the one
    // it was reached from, and the samples raised wait in pit (first in,
    // first out) instead, as they lie at the level being flooded.
    rising_queue open;
    std::vector<std::uint32_t> pit;
    std::size_t pit_next = 0;
    for (std::size_t k = 0; k < count; ++k) {
        if (out.contains(g, k)) {
            mark[k] = 0;
            open.push(flood_key(g[k], k));
        }
    }
    std::size_t raised = 0;
    while (!open.empty() || pit_next < pit.size()) {
        std::uint32_t c;
        if (pit_next < pit.size()) {
            c = pit[pit_next++];
            if (pit_next == pit.size()) {
                pit.clear();
                pit_next = 0;
            }
        } else {
            c = flood_index(open.pop());
        }
        const float floor = g[c];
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
                open.push(flood_key(h, nb));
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
    flood_front open;
    for (std::size_t k = 0; k < count; ++k) {
        if (out.contains(g, k)) {
            parent[k] = static_cast<std::uint32_t>(k);
            open.push(flood_key(g[k], k));
        }
    }
    while (!open.empty()) {
        const std::uint32_t c = flood_index(open.pop());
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
                v = float_below(v);
                g[p] = v;
                if (parent[p] == p) break;
                p = parent[p];
            }
            open.push(flood_key(h, nb));
        });
    }
}

std::uint32_t steepest_receiver(const grid& g, const outlets& out, std::size_t k,
                                double diagonal_weight) {
    const auto un = static_cast<std::size_t>(g.n);
    const int x = static_cast<int>(k / un);
    const int y = static_cast<int>(k % un);
    std::uint32_t best = static_cast<std::uint32_t>(k);
    if (out.contains(g, k, x, y)) return best;
    const double hk = g[k];
    double steepest = 0.0;
    for_each_neighbour(g.n, g.wrap, x, y, [&](std::size_t nb, bool diagonal) {
        const double drop = hk - static_cast<double>(g[nb]);
        const double slope = diagonal ? drop * diagonal_weight : drop;
        if (slope > steepest) {
            steepest = slope;
            best = static_cast<std::uint32_t>(nb) | (diagonal ? diagonal_bit : 0u);
        }
    });
    return best;
}

namespace {

// The line and position of a sample index: by a shift where n is a power
// of two, else by a 32-bit division (indices stay below 2^30).
struct index_split {
    std::uint32_t n;
    int shift = -1;
    explicit index_split(int side) : n(static_cast<std::uint32_t>(side)) {
        if ((n & (n - 1)) == 0)
            for (shift = 0; (std::uint32_t{1} << shift) != n;) ++shift;
    }
    std::uint32_t line(std::uint32_t c) const { return shift >= 0 ? c >> shift : c / n; }
};

// The walks below read the receivers through one of these two: the words
// steepest_receivers writes, or their one-byte codes. drains(nb, c, d):
// does neighbour nb, at place d of c's neighbours, drain to c?
struct word_receivers {
    const std::uint32_t* w;
    std::uint32_t of(std::uint32_t k) const { return w[k] & index_mask; }
    bool root(std::uint32_t k) const { return (w[k] & index_mask) == k; }
    bool drains(std::uint32_t nb, std::uint32_t c, int) const { return (w[nb] & index_mask) == c; }
};
struct code_receivers {
    const receiver_codes& r;
    std::uint32_t of(std::uint32_t k) const { return r.of(k); }
    bool root(std::uint32_t k) const { return r.code[k] == own_code; }
    bool drains(std::uint32_t nb, std::uint32_t, int d) const { return r.code[nb] == 7 - d; }
};

// Calls visit(nb) for every neighbour nb of c that drains into it, in
// for_each_neighbour's order.
template <class Receivers, class Visit>
inline void for_each_donor(const index_split& split, bool wrap, const Receivers& receiver,
                           std::uint32_t c, Visit&& visit) {
    const std::uint32_t n = split.n;
    const std::uint32_t x = split.line(c);
    const std::uint32_t y = c - x * n;
    if (x > 0 && y > 0 && x + 1 < n && y + 1 < n) {
        const std::uint32_t around[8] = {c - n - 1, c - n,     c - n + 1, c - 1,
                                         c + 1,     c + n - 1, c + n,     c + n + 1};
        for (int d = 0; d < 8; ++d)
            if (receiver.drains(around[d], c, d)) visit(around[d]);
        return;
    }
    int d = 0;
    const int xi = static_cast<int>(x);
    const int yi = static_cast<int>(y);
    const int ni = static_cast<int>(n);
    for (int i = -1; i <= 1; ++i) {
        for (int j = -1; j <= 1; ++j) {
            if (i == 0 && j == 0) continue;
            const int place = d++;
            int nx = xi + i;
            int ny = yi + j;
            if (wrap) {
                if (nx < 0) nx = ni - 1;
                if (nx == ni) nx = 0;
                if (ny < 0) ny = ni - 1;
                if (ny == ni) ny = 0;
            }
            if (nx < 0 || nx >= ni || ny < 0 || ny >= ni) continue;
            const std::uint32_t nb =
                static_cast<std::uint32_t>(nx) * n + static_cast<std::uint32_t>(ny);
            if (nb != c && receiver.drains(nb, c, place)) visit(nb);
        }
    }
}

template <class Receivers>
std::size_t upstream_walk(int n, bool wrap, const Receivers& receiver, std::uint32_t* order) {
    const std::size_t count = static_cast<std::size_t>(n) * static_cast<std::size_t>(n);
    const index_split split(n);
    // Depth first from each root in scan order, so that consecutive samples
    // of the order mostly lie side by side up a channel and the passes that
    // follow the order stay in the cache. The samples still to visit are
    // stacked at the end of order itself: a sample is either written, or
    // stacked, or neither, so the two never meet.
    std::size_t tail = 0;
    std::size_t top = count;
    for (std::size_t k = 0; k < count; ++k) {
        if (!receiver.root(static_cast<std::uint32_t>(k))) continue;
        order[--top] = static_cast<std::uint32_t>(k);
        while (top < count) {
            const std::uint32_t c = order[top++];
            order[tail++] = c;
            for_each_donor(split, wrap, receiver, c, [&](std::uint32_t nb) { order[--top] = nb; });
        }
    }
    return tail;
}

template <class Receivers>
void area_walk(std::size_t count, const std::uint32_t* order, const Receivers& receiver,
               float* area, std::size_t stride) {
    // By the order, so that with a loop left out of it the samples of the
    // order still start from one each.
    for (std::size_t i = 0; i < count; ++i)
        area[static_cast<std::size_t>(order[i]) * stride] = 1.0f;
    for (std::size_t i = count; i-- > 0;) {
        const std::uint32_t k = order[i];
        const std::uint32_t r = receiver.of(k);
        if (r != k) area[r * stride] += area[static_cast<std::size_t>(k) * stride];
    }
}

}  // namespace

std::size_t upstream_order(int n, bool wrap, const std::uint32_t* receiver, std::uint32_t* order) {
    return upstream_walk(n, wrap, word_receivers{receiver}, order);
}

void drainage_area(std::size_t count, const std::uint32_t* order, const std::uint32_t* receiver,
                   float* area, std::size_t stride) {
    area_walk(count, order, word_receivers{receiver}, area, stride);
}

receiver_codes::receiver_codes(const std::uint8_t* codes, int side, bool wraps)
    : code(codes), n(side), wrap(wraps), shift(index_split(side).shift) {}

std::size_t upstream_order(const receiver_codes& receiver, std::uint32_t* order) {
    return upstream_walk(receiver.n, receiver.wrap, code_receivers{receiver}, order);
}

void drainage_area(std::size_t count, const std::uint32_t* order, const receiver_codes& receiver,
                   float* area) {
    area_walk(count, order, code_receivers{receiver}, area, 1);
}

namespace {

std::uint8_t code_of(const index_split& split, std::uint32_t k, std::uint32_t word) {
    const std::uint32_t r = word & index_mask;
    if (r == k) return own_code;
    const std::uint32_t x = split.line(k);
    const std::uint32_t rx = split.line(r);
    // A step across the seam of a periodic field is one back or on.
    int dx = static_cast<int>(rx) - static_cast<int>(x);
    int dy = static_cast<int>(r - rx * split.n) - static_cast<int>(k - x * split.n);
    if (dx > 1) dx = -1;
    if (dx < -1) dx = 1;
    if (dy > 1) dy = -1;
    if (dy < -1) dy = 1;
    const int e = (dx + 1) * 3 + (dy + 1);
    return static_cast<std::uint8_t>(e < 4 ? e : e - 1);
}

}  // namespace

std::uint8_t receiver_code(int n, std::size_t k, std::uint32_t receiver) {
    return code_of(index_split(n), static_cast<std::uint32_t>(k), receiver);
}

void encode_receivers(int n, const std::uint32_t* receiver, std::uint8_t* code, worker_pool& pool) {
    const auto un = static_cast<std::size_t>(n);
    const index_split split(n);
    pool.for_each_block(block_count(un, block_lines), [&](std::size_t b) {
        const std::size_t k0 = b * block_lines * un;
        const std::size_t k1 = std::min(un * un, k0 + block_lines * un);
        for (std::size_t k = k0; k < k1; ++k)
            code[k] = code_of(split, static_cast<std::uint32_t>(k), receiver[k]);
    });
}

}  // namespace hevrit::drainage

namespace hevrit::drainage {

namespace {

// Subtrees of the flow graph up to this many samples are written by one
// thread, as the serial walk writes them; larger ones are laid out along
// their trunks first.
constexpr std::size_t small_subtree = 4096;

// Small subtrees written per block.
constexpr std::size_t subtrees_per_block = 64;

// Floats count samples exactly below this.
constexpr float exact_count = 16777216.0f;

// A sample and its place in the order.
struct placed {
    std::uint32_t k;
    std::size_t at;
};

}  // namespace

bool has_pits(const grid& g, const outlets& out, worker_pool& pool) {
    const int n = g.n;
    const auto un = static_cast<std::size_t>(n);
    if (n < 3) return false;
    const std::size_t blocks = block_count(un, block_lines);
    std::vector<char> found(blocks, 0);
    pool.for_each_block(blocks, [&](std::size_t b) {
        const int x0 = static_cast<int>(b) * block_lines;
        const int x1 = std::min(n, x0 + block_lines);
        for (int x = x0; x < x1; ++x) {
            for (int y = 0; y < n; ++y) {
                const std::size_t k =
                    static_cast<std::size_t>(x) * un + static_cast<std::size_t>(y);
                if (out.contains(g, k, x, y)) continue;
                const float hk = g[k];
                bool lower = false;
                if (x > 0 && y > 0 && x + 1 < n && y + 1 < n) {
                    lower = g[k - un - 1] < hk || g[k - un] < hk || g[k - un + 1] < hk ||
                            g[k - 1] < hk || g[k + 1] < hk || g[k + un - 1] < hk ||
                            g[k + un] < hk || g[k + un + 1] < hk;
                } else {
                    for_each_neighbour(n, g.wrap, x, y, [&](std::size_t nb, bool) {
                        if (g[nb] < hk) lower = true;
                    });
                }
                if (!lower) {
                    found[b] = 1;
                    return;
                }
            }
        }
    });
    return std::find(found.begin(), found.end(), 1) != found.end();
}

void carve_depressions(const grid& g, const outlets& out, std::uint32_t* parent,
                       worker_pool& pool) {
    // Without a pit every sample is reached from a strictly lower one (the
    // flood takes the samples in order of height), so nothing is cut.
    if (!has_pits(g, out, pool)) return;
    carve_depressions(g, out, parent);
}

namespace {

template <class Receivers>
void area_shared(int n, bool wrap, const Receivers& receiver, float* area, std::size_t stride,
                 worker_pool& pool) {
    const auto un = static_cast<std::size_t>(n);
    const std::size_t count = un * un;
    if (n < 3) {
        // No neighbours to speak of: each sample drains itself.
        for (std::size_t k = 0; k < count; ++k) area[k * stride] = 1.0f;
        return;
    }
    const index_split split(n);
    // Until its sum is formed, a sample's own area word counts the donors
    // still to come, as minus their number (small whole numbers, exact in
    // float); -0 marks a source, which has none at all, apart from a
    // sample whose count has run down to +0. So no array beside the area is
    // needed.
    auto at = [&](std::uint32_t k) { return std::atomic_ref<float>(area[k * stride]); };
    const std::size_t blocks = block_count(un, block_lines);
    auto lines = [&](std::size_t b, auto&& body) {
        const std::size_t k0 = b * block_lines * un;
        const std::size_t k1 = std::min(count, k0 + block_lines * un);
        for (std::size_t k = k0; k < k1; ++k) body(static_cast<std::uint32_t>(k));
    };
    pool.for_each_block(blocks, [&](std::size_t b) {
        lines(b, [&](std::uint32_t k) {
            int donors = 0;
            for_each_donor(split, wrap, receiver, k, [&](std::uint32_t) { ++donors; });
            area[k * stride] = donors == 0 ? -0.0f : -static_cast<float>(donors);
        });
    });
    // One thread needs no atomic steps: the same walk with plain ones.
    auto walks = [&](auto load, auto store, auto passed) {
        pool.for_each_block(blocks, [&](std::size_t b) {
            lines(b, [&](std::uint32_t k) {
                const float v = load(k);
                if (!(v == 0.0f && std::signbit(v))) return;
                // Down the receivers while this thread passes the last
                // donor of the next one; its donors' areas are then
                // complete.
                std::uint32_t c = k;
                for (;;) {
                    float a = 1.0f;
                    for_each_donor(split, wrap, receiver, c,
                                   [&](std::uint32_t d) { a += load(d); });
                    store(c, a);
                    const std::uint32_t r = receiver.of(c);
                    if (r == c || passed(r) != -1.0f) break;
                    c = r;
                }
            });
        });
    };
    if (pool.size() == 1) {
        walks([&](std::uint32_t k) { return area[k * stride]; },
              [&](std::uint32_t k, float a) { area[k * stride] = a; },
              [&](std::uint32_t r) {
                  const float before = area[r * stride];
                  area[r * stride] = before + 1.0f;
                  return before;
              });
    } else {
        walks([&](std::uint32_t k) { return at(k).load(std::memory_order_relaxed); },
              [&](std::uint32_t k, float a) { at(k).store(a, std::memory_order_relaxed); },
              [&](std::uint32_t r) { return at(r).fetch_add(1.0f, std::memory_order_acq_rel); });
    }
}

template <class Receivers>
std::size_t order_shared(int n, bool wrap, const Receivers& receiver, const float* area,
                         std::size_t stride, std::uint32_t* order, worker_pool& pool,
                         float counted_from) {
    // On one thread the serial walk is the cheaper way to the same words.
    if (n < 3 || (pool.size() == 1 && counted_from == exact_count))
        return upstream_walk(n, wrap, receiver, order);
    const auto un = static_cast<std::size_t>(n);
    const std::size_t count = un * un;
    const index_split split(n);
    const std::size_t blocks = block_count(un, block_lines);

    // Samples by line blocks where test(k) holds, in scan order.
    auto gather = [&](auto&& test) {
        std::vector<std::vector<std::uint32_t>> found(blocks);
        pool.for_each_block(blocks, [&](std::size_t b) {
            const std::size_t k0 = b * block_lines * un;
            const std::size_t k1 = std::min(count, k0 + block_lines * un);
            for (std::size_t k = k0; k < k1; ++k)
                if (test(k)) found[b].push_back(static_cast<std::uint32_t>(k));
        });
        std::vector<std::uint32_t> all;
        for (const auto& f : found) all.insert(all.end(), f.begin(), f.end());
        return all;
    };

    // The size of every subtree is its drained area, exact in float below
    // 2^24 samples; the few larger ones are counted again exactly, from
    // their donors.
    std::vector<std::uint32_t> huge;
    std::vector<std::uint64_t> huge_size;
    if (static_cast<double>(count) >= static_cast<double>(counted_from))
        huge = gather([&](std::size_t k) { return !(area[k * stride] < counted_from); });
    auto size_of = [&](std::uint32_t k) -> std::uint64_t {
        const float a = area[static_cast<std::size_t>(k) * stride];
        if (a < counted_from) return static_cast<std::uint64_t>(a);
        const auto at = std::lower_bound(huge.begin(), huge.end(), k) - huge.begin();
        return huge_size[static_cast<std::size_t>(at)];
    };
    if (!huge.empty()) {
        huge_size.assign(huge.size(), 0);
        auto slot = [&](std::uint32_t k) {
            return static_cast<std::size_t>(std::lower_bound(huge.begin(), huge.end(), k) -
                                            huge.begin());
        };
        std::vector<std::uint32_t> stack;
        for (std::uint32_t top : huge) {
            if (huge_size[slot(top)] != 0) continue;
            stack.push_back(top);
            while (!stack.empty()) {
                const std::uint32_t t = stack.back();
                bool ready = true;
                std::uint64_t total = 1;
                for_each_donor(split, wrap, receiver, t, [&](std::uint32_t d) {
                    const float a = area[static_cast<std::size_t>(d) * stride];
                    if (a < counted_from) {
                        total += static_cast<std::uint64_t>(a);
                    } else if (huge_size[slot(d)] == 0) {
                        ready = false;
                        stack.push_back(d);
                    } else {
                        total += huge_size[slot(d)];
                    }
                });
                if (!ready) continue;
                huge_size[slot(t)] = total;
                stack.pop_back();
            }
        }
    }

    // The roots in scan order, each at the sum of the sizes before it.
    const std::vector<std::uint32_t> roots =
        gather([&](std::size_t k) { return receiver.root(static_cast<std::uint32_t>(k)); });
    std::vector<placed> small;
    std::vector<placed> trunks;
    std::size_t written = 0;
    for (std::uint32_t r : roots) {
        const std::uint64_t s = size_of(r);
        (s > small_subtree ? trunks : small).push_back({r, written});
        written += static_cast<std::size_t>(s);
    }

    // Along the trunks: each large subtree writes its own sample, places
    // its donors after it (the last in neighbour order first, as the serial
    // walk takes them) and follows its largest large donor; the other large
    // ones are followed in the next round, the small ones are kept.
    while (!trunks.empty()) {
        std::vector<std::vector<placed>> next(trunks.size()), kept(trunks.size());
        pool.for_each_block(trunks.size(), [&](std::size_t b) {
            placed at = trunks[b];
            for (;;) {
                order[at.at] = at.k;
                std::uint32_t donors[8];
                int m = 0;
                for_each_donor(split, wrap, receiver, at.k,
                               [&](std::uint32_t d) { donors[m++] = d; });
                std::size_t p = at.at + 1;
                placed follow{0, 0};
                std::uint64_t follow_size = 0;
                for (int i = m; i-- > 0;) {
                    const std::uint64_t s = size_of(donors[i]);
                    const placed d{donors[i], p};
                    p += static_cast<std::size_t>(s);
                    if (s <= small_subtree) {
                        kept[b].push_back(d);
                    } else if (s > follow_size) {
                        if (follow_size != 0) next[b].push_back(follow);
                        follow = d;
                        follow_size = s;
                    } else {
                        next[b].push_back(d);
                    }
                }
                if (follow_size == 0) break;
                at = follow;
            }
        });
        trunks.clear();
        for (std::size_t b = 0; b < next.size(); ++b) {
            trunks.insert(trunks.end(), next[b].begin(), next[b].end());
            small.insert(small.end(), kept[b].begin(), kept[b].end());
        }
    }

    // The small subtrees, each walked depth first as the serial order does.
    pool.for_each_block(block_count(small.size(), subtrees_per_block), [&](std::size_t b) {
        std::vector<std::uint32_t> stack;
        const std::size_t i1 = std::min(small.size(), (b + 1) * subtrees_per_block);
        for (std::size_t i = b * subtrees_per_block; i < i1; ++i) {
            std::size_t p = small[i].at;
            stack.push_back(small[i].k);
            while (!stack.empty()) {
                const std::uint32_t c = stack.back();
                stack.pop_back();
                order[p++] = c;
                for_each_donor(split, wrap, receiver, c,
                               [&](std::uint32_t d) { stack.push_back(d); });
            }
        }
    });
    return written;
}

}  // namespace

void drainage_area(int n, bool wrap, const std::uint32_t* receiver, float* area, std::size_t stride,
                   worker_pool& pool) {
    area_shared(n, wrap, word_receivers{receiver}, area, stride, pool);
}

void drainage_area(const receiver_codes& receiver, float* area, worker_pool& pool) {
    area_shared(receiver.n, receiver.wrap, code_receivers{receiver}, area, 1, pool);
}

std::size_t upstream_order(int n, bool wrap, const std::uint32_t* receiver, const float* area,
                           std::size_t stride, std::uint32_t* order, worker_pool& pool) {
    return order_shared(n, wrap, word_receivers{receiver}, area, stride, order, pool, exact_count);
}

std::size_t upstream_order(const receiver_codes& receiver, const float* area, std::uint32_t* order,
                           worker_pool& pool) {
    return order_shared(receiver.n, receiver.wrap, code_receivers{receiver}, area, 1, order, pool,
                        exact_count);
}

std::size_t detail::upstream_order(int n, bool wrap, const std::uint32_t* receiver,
                                   const float* area, std::size_t stride, std::uint32_t* order,
                                   worker_pool& pool, float counted_from) {
    return order_shared(n, wrap, word_receivers{receiver}, area, stride, order, pool, counted_from);
}

}  // namespace hevrit::drainage
