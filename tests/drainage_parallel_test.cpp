// The drainage primitives shared over threads give the serial ones' bits:
// the drained area and the upstream order on fields with one large basin,
// many small ones, flats and borders, for several thread counts; and the
// floods over the rising queue take the samples in the order a binary heap
// of (height, index) gives, which the reference floods below keep.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <queue>
#include <random>
#include <string>
#include <vector>

#include "core/pool.h"
#include "synthesis/drainage.h"

using namespace hevrit;
using namespace hevrit::drainage;

namespace {

// Test fields of side n: each a different shape of drainage.
enum class shape {
    noise,     // hashed noise: pits everywhere, many small basins
    cone,      // one low point, with a little noise: one basin holding nearly all
    ridges,    // long valleys between ridges: large trees with long trunks
    terraces,  // heights rounded to a few levels: flats and ties everywhere
    signed0,   // zeros of both signs among small heights: keys of -0 and +0
    plateau,   // one level almost everywhere, a few blocks and a trench: wide flats
    nested,    // rings of walls, each with one gap on alternating sides, around a
               // deep hole: depressions inside depressions, reached by a long
               // winding path
};

std::vector<float> field(shape s, int n, std::uint32_t seed) {
    std::vector<float> h(static_cast<std::size_t>(n) * static_cast<std::size_t>(n));
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> u(0.0f, 1.0f);
    for (int x = 0; x < n; ++x)
        for (int y = 0; y < n; ++y) {
            const double dx = x - 0.37 * n;
            const double dy = y - 0.61 * n;
            const double r = std::sqrt(dx * dx + dy * dy) / n;
            float v = 0.0f;
            switch (s) {
                case shape::noise:
                    v = u(rng);
                    break;
                case shape::cone:
                    v = static_cast<float>(r + 0.002 * u(rng));
                    break;
                case shape::ridges:
                    v = static_cast<float>(0.3 * std::fabs(std::sin(0.21 * y + 0.05 * x)) +
                                           0.5 * r + 0.01 * u(rng));
                    break;
                case shape::terraces:
                    v = std::floor(static_cast<float>(4.0 * r + 0.5 * u(rng)) * 3.0f) / 3.0f;
                    break;
                case shape::signed0: {
                    const float w = u(rng);
                    v = w < 0.2f ? 0.0f : (w < 0.4f ? -0.0f : w - 0.6f);
                    break;
                }
                case shape::plateau:
                    v = 0.5f;
                    if ((x / 7 + y / 5) % 9 == 0) v = 0.75f;
                    if (y == n / 3) v = 0.25f;
                    break;
                case shape::nested: {
                    const int ring = static_cast<int>(r * n) / 6;
                    const bool wall = static_cast<int>(r * n) % 6 == 0;
                    const bool east = ring % 2 == 0 ? dy > 0 : dy < 0;
                    const bool gap = wall && east && std::fabs(dx) < 1.5;
                    v = static_cast<float>(0.2 + 0.01 * ring + (wall && !gap ? 0.3 : 0.0) +
                                           0.0005 * u(rng));
                    if (ring == 0) v = 0.1f;
                    break;
                }
            }
            h[static_cast<std::size_t>(x) * static_cast<std::size_t>(n) +
              static_cast<std::size_t>(y)] = v;
        }
    return h;
}

// The floods as they were first written, over one binary heap of
// (height, index): the order the rising queue must keep.
struct open_cell {
    float h;
    std::uint32_t k;
};
struct higher {
    bool operator()(const open_cell& a, const open_cell& b) const {
        if (a.h != b.h) return a.h > b.h;
        return a.k > b.k;
    }
};

std::size_t reference_plain_fill(const grid& g, const outlets& out) {
    const std::size_t count = g.count();
    const auto un = static_cast<std::size_t>(g.n);
    std::vector<char> seen(count, 0);
    std::priority_queue<open_cell, std::vector<open_cell>, higher> open;
    std::queue<std::uint32_t> pit;
    for (std::size_t k = 0; k < count; ++k)
        if (out.contains(g, k)) {
            seen[k] = 1;
            open.push({g[k], static_cast<std::uint32_t>(k)});
        }
    std::size_t raised = 0;
    while (!open.empty() || !pit.empty()) {
        std::uint32_t c;
        if (!pit.empty()) {
            c = pit.front();
            pit.pop();
        } else {
            c = open.top().k;
            open.pop();
        }
        const float floor = g[c];
        for_each_neighbour(g.n, g.wrap, static_cast<int>(c / un), static_cast<int>(c % un),
                           [&](std::size_t nb, bool) {
                               if (seen[nb]) return;
                               seen[nb] = 1;
                               float& h = g[nb];
                               if (h <= floor) {
                                   if (h < floor) ++raised;
                                   h = floor;
                                   pit.push(static_cast<std::uint32_t>(nb));
                               } else {
                                   open.push({h, static_cast<std::uint32_t>(nb)});
                               }
                           });
    }
    return raised;
}

// The epsilon fill's definition solved another way: every sample starts
// unreached, the outlets at their heights; each sample taken lowers what
// it offers its neighbours (float_above of its own, or their height) where
// that is less than they hold, queued again each time.
std::vector<float> reference_epsilon_fill(const std::vector<float>& z, int n, bool wrap) {
    const grid g0{const_cast<float*>(z.data()), 1, n, wrap};
    const outlets out = outlets::of(g0);
    const auto un = static_cast<std::size_t>(n);
    std::vector<float> w(z.size(), INFINITY);
    std::priority_queue<open_cell, std::vector<open_cell>, higher> open;
    for (std::size_t k = 0; k < z.size(); ++k)
        if (out.contains(g0, k)) {
            w[k] = z[k];
            open.push({z[k], static_cast<std::uint32_t>(k)});
        }
    while (!open.empty()) {
        const open_cell c = open.top();
        open.pop();
        if (!(c.h == w[c.k])) continue;
        const float step = std::nextafter(c.h, INFINITY);
        for_each_neighbour(n, wrap, static_cast<int>(c.k / un), static_cast<int>(c.k % un),
                           [&](std::size_t nb, bool) {
                               if (out.contains(g0, nb)) return;
                               const float v = z[nb] >= step ? z[nb] : step;
                               if (v < w[nb]) {
                                   w[nb] = v;
                                   open.push({v, static_cast<std::uint32_t>(nb)});
                               }
                           });
    }
    return w;
}

// Whether w is the epsilon fill of z by its definition: the outlets as
// they were; elsewhere z where z is no lower than m, the least step above a
// neighbour's w, else m itself, bit for bit.
::testing::AssertionResult is_epsilon_fill(const std::vector<float>& z, const std::vector<float>& w,
                                           int n, bool wrap) {
    const grid g0{const_cast<float*>(z.data()), 1, n, wrap};
    const outlets out = outlets::of(g0);
    const auto un = static_cast<std::size_t>(n);
    auto bits = [](float v) {
        std::uint32_t b;
        std::memcpy(&b, &v, sizeof b);
        return b;
    };
    for (std::size_t k = 0; k < z.size(); ++k) {
        float want = z[k];
        if (!out.contains(g0, k)) {
            float m = INFINITY;
            for_each_neighbour(
                n, wrap, static_cast<int>(k / un), static_cast<int>(k % un),
                [&](std::size_t nb, bool) { m = std::min(m, std::nextafter(w[nb], INFINITY)); });
            if (!(z[k] >= m)) want = m;
        }
        if (bits(want) != bits(w[k]))
            return ::testing::AssertionFailure()
                   << "sample " << k << " (" << k / un << ", " << k % un << "): height " << z[k]
                   << ", filled " << w[k] << ", the definition gives " << want;
    }
    return ::testing::AssertionSuccess();
}

void reference_carve(const grid& g, const outlets& out) {
    const std::size_t count = g.count();
    const auto un = static_cast<std::size_t>(g.n);
    std::vector<std::uint32_t> parent(count, unvisited);
    std::priority_queue<open_cell, std::vector<open_cell>, higher> open;
    for (std::size_t k = 0; k < count; ++k)
        if (out.contains(g, k)) {
            parent[k] = static_cast<std::uint32_t>(k);
            open.push({g[k], static_cast<std::uint32_t>(k)});
        }
    while (!open.empty()) {
        const std::uint32_t c = open.top().k;
        open.pop();
        for_each_neighbour(g.n, g.wrap, static_cast<int>(c / un), static_cast<int>(c % un),
                           [&](std::size_t nb, bool) {
                               if (parent[nb] != unvisited) return;
                               parent[nb] = c;
                               const float h = g[nb];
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

bool same_bits(const std::vector<float>& a, const std::vector<float>& b) {
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(float)) == 0;
}

struct case_ {
    shape s;
    int n;
    bool wrap;
};

std::string name_of(const case_& c) {
    const char* names[] = {"noise", "cone", "ridges", "terraces", "signed0", "plateau", "nested"};
    return std::string(names[static_cast<int>(c.s)]) + " " + std::to_string(c.n) +
           (c.wrap ? " wrap" : " border");
}

const case_ cases[] = {
    {shape::noise, 3, true},      {shape::noise, 3, false},    {shape::noise, 61, true},
    {shape::noise, 64, false},    {shape::cone, 97, true},     {shape::cone, 128, false},
    {shape::ridges, 150, true},   {shape::ridges, 128, false}, {shape::terraces, 90, true},
    {shape::terraces, 90, false}, {shape::signed0, 40, true},  {shape::signed0, 41, false},
    {shape::plateau, 67, true},   {shape::plateau, 67, false}, {shape::nested, 131, true},
    {shape::nested, 131, false},
};

}  // namespace

TEST(DrainageParallel, FloodsKeepTheOrderOfOneBinaryHeap) {
    for (const case_& c : cases) {
        SCOPED_TRACE(name_of(c));
        const std::vector<float> h0 = field(c.s, c.n, 7);
        {
            std::vector<float> want = h0, got = h0;
            const grid gw{want.data(), 1, c.n, c.wrap};
            const grid gg{got.data(), 1, c.n, c.wrap};
            std::vector<std::uint32_t> mark(h0.size());
            const std::size_t raised_want = reference_plain_fill(gw, outlets::of(gw));
            EXPECT_EQ(raised_want, fill_depressions(gg, outlets::of(gg), mark.data(), false));
            EXPECT_TRUE(same_bits(want, got));
        }
        std::vector<float> want = h0, got = h0, pooled = h0;
        const grid gw{want.data(), 1, c.n, c.wrap};
        const grid gg{got.data(), 1, c.n, c.wrap};
        const grid gp{pooled.data(), 1, c.n, c.wrap};
        std::vector<std::uint32_t> parent(h0.size());
        reference_carve(gw, outlets::of(gw));
        carve_depressions(gg, outlets::of(gg), parent.data());
        EXPECT_TRUE(same_bits(want, got));
        worker_pool pool(3);
        carve_depressions(gp, outlets::of(gp), parent.data(), pool);
        EXPECT_TRUE(same_bits(want, pooled));
    }
}

// The epsilon fill is the one field its definition allows: the flood gives
// it, and so does a solver that reaches samples in another order; the
// count is of the samples whose height changed.
TEST(DrainageParallel, EpsilonFillIsItsDefinition) {
    for (const case_& c : cases) {
        SCOPED_TRACE(name_of(c));
        for (std::uint32_t seed : {7u, 8u}) {
            const std::vector<float> z = field(c.s, c.n, seed);
            std::vector<float> w = z;
            const grid g{w.data(), 1, c.n, c.wrap};
            std::vector<std::uint32_t> mark(z.size());
            const std::size_t raised = fill_depressions(g, outlets::of(g), mark.data(), true);
            EXPECT_TRUE(is_epsilon_fill(z, w, c.n, c.wrap));
            EXPECT_TRUE(same_bits(reference_epsilon_fill(z, c.n, c.wrap), w));
            std::size_t changed = 0;
            for (std::size_t k = 0; k < z.size(); ++k) changed += !same_bits({z[k]}, {w[k]});
            EXPECT_EQ(changed, raised);
        }
    }
}

// The tiled fill gives the serial fill's heights and count for every cut
// of the field into tiles (one sample wide to one tile in all) and thread
// count, on every field: depressions, flats and winding paths crossing the
// tiles' edges many times.
TEST(DrainageParallel, TiledEpsilonFillIsTheSerialOne) {
    for (const case_& c : cases) {
        SCOPED_TRACE(name_of(c));
        const std::vector<float> z = field(c.s, c.n, 9);
        std::vector<float> want = z;
        const grid gw{want.data(), 1, c.n, c.wrap};
        std::vector<std::uint32_t> mark(z.size());
        const std::size_t raised = fill_depressions(gw, outlets::of(gw), mark.data(), true);
        for (int threads : {1, 3, 8}) {
            worker_pool pool(threads);
            for (int side : {5, 16, 64}) {
                SCOPED_TRACE(testing::Message() << threads << " threads, tiles of " << side);
                std::vector<float> got = z;
                const grid gg{got.data(), 1, c.n, c.wrap};
                EXPECT_EQ(raised,
                          detail::fill_with_epsilon(gg, outlets::of(gg), mark.data(), pool, side));
                EXPECT_TRUE(same_bits(want, got));
            }
            std::vector<float> got = z;
            const grid gg{got.data(), 1, c.n, c.wrap};
            EXPECT_EQ(raised, fill_depressions(gg, outlets::of(gg), mark.data(), true, pool));
            EXPECT_TRUE(same_bits(want, got));
        }
    }
}

// The case that separates the definition from a flood that serves raised
// samples before open ones of their level: outlets c = (0, 1) and
// q = (3, 0) at h, the rest of the border and the inside high; p = (1, 1) is raised from c
// to one step above h, and r = (2, 1), low beside both p and q, must end
// one step above q, not two above c by way of p.
TEST(DrainageParallel, EpsilonFillTakesTheLowestNeighbour) {
    const int n = 5;
    std::vector<float> z(25, 1.0f);
    auto at = [&](std::vector<float>& v, int x, int y) -> float& {
        return v[static_cast<std::size_t>(x * n + y)];
    };
    for (int x = 1; x < 4; ++x)
        for (int y = 1; y < 4; ++y) at(z, x, y) = 2.0f;
    const float h = 0.5f;
    at(z, 0, 1) = h;
    at(z, 3, 0) = h;
    at(z, 1, 1) = 0.1f;
    at(z, 2, 1) = 0.1f;
    std::vector<float> w = z;
    const grid g{w.data(), 1, n, false};
    std::vector<std::uint32_t> mark(z.size());
    EXPECT_EQ(2u, fill_depressions(g, outlets::of(g), mark.data(), true));
    EXPECT_EQ(std::nextafter(h, 1.0f), at(w, 1, 1));
    EXPECT_EQ(std::nextafter(h, 1.0f), at(w, 2, 1));
    EXPECT_TRUE(is_epsilon_fill(z, w, n, false));
}

TEST(DrainageParallel, PitsAsTheReceiversCountThem) {
    worker_pool pool(4);
    for (const case_& c : cases) {
        SCOPED_TRACE(name_of(c));
        std::vector<float> h = field(c.s, c.n, 3);
        const grid g{h.data(), 1, c.n, c.wrap};
        std::vector<std::uint32_t> receiver(h.size());
        const outlets out = outlets::of(g);
        EXPECT_EQ(steepest_receivers(g, out, receiver.data(), pool) > 0, has_pits(g, out, pool));
        // Carved, none is left (n 3 with wrap: every sample an outlet or
        // next to the lowest).
        carve_depressions(g, out, receiver.data(), pool);
        EXPECT_FALSE(has_pits(g, out, pool));
        // A carved field is left as it is.
        const std::vector<float> carved = h;
        carve_depressions(g, out, receiver.data());
        EXPECT_TRUE(same_bits(carved, h));
    }
}

TEST(DrainageParallel, AreaAndOrderAreTheSerialOnesForEveryThreadCount) {
    for (const case_& c : cases) {
        SCOPED_TRACE(name_of(c));
        std::vector<float> h = field(c.s, c.n, 11);
        const grid g{h.data(), 1, c.n, c.wrap};
        const outlets out = outlets::of(g);
        worker_pool one(1);
        // Receivers of the raw field (many roots) and of the carved one (few
        // roots, large trees).
        for (bool carve : {false, true}) {
            if (carve) carve_depressions(g, out, std::vector<std::uint32_t>(h.size()).data());
            std::vector<std::uint32_t> receiver(h.size());
            steepest_receivers(g, out, receiver.data(), one);
            std::vector<std::uint32_t> order(h.size());
            const std::size_t ordered = upstream_order(c.n, c.wrap, receiver.data(), order.data());
            ASSERT_EQ(h.size(), ordered);
            // Stride 2 as the erosion stage has it; the odd words untouched.
            std::vector<float> area(2 * h.size(), -1.0f);
            drainage_area(ordered, order.data(), receiver.data(), area.data(), 2);
            for (int threads : {1, 3, 8}) {
                SCOPED_TRACE(threads);
                worker_pool pool(threads);
                std::vector<float> area2(2 * h.size(), -1.0f);
                drainage_area(c.n, c.wrap, receiver.data(), area2.data(), 2, pool);
                ASSERT_TRUE(same_bits(area, area2)) << "carved " << carve;
                std::vector<std::uint32_t> order2(h.size(), unvisited);
                EXPECT_EQ(ordered, upstream_order(c.n, c.wrap, receiver.data(), area2.data(), 2,
                                                  order2.data(), pool));
                EXPECT_EQ(order, order2) << "carved " << carve;
                // Subtrees counted from their donors from 20 samples up.
                std::vector<std::uint32_t> order3(h.size(), unvisited);
                EXPECT_EQ(ordered,
                          detail::upstream_order(c.n, c.wrap, receiver.data(), area2.data(), 2,
                                                 order3.data(), pool, 20.0f));
                EXPECT_EQ(order, order3) << "carved " << carve;
            }
        }
    }
}

TEST(DrainageParallel, RisingQueueTakesKeysInOrder) {
    // Keys pushed in bursts above the last one taken, with repeats of the
    // high words (equal heights) and keys equal to the last taken.
    rising_queue q;
    std::priority_queue<std::uint64_t, std::vector<std::uint64_t>, std::greater<>> ref;
    std::mt19937_64 rng(5);
    std::uint64_t last = 0;
    for (int round = 0; round < 200; ++round) {
        for (int i = 0; i < 20; ++i) {
            const std::uint64_t key = last + (rng() % 4 == 0 ? 0 : (rng() >> (20 + rng() % 44)));
            q.push(key);
            ref.push(key);
        }
        for (int i = 0; i < 15 && !ref.empty(); ++i) {
            ASSERT_EQ(ref.top(), q.pop());
            last = ref.top();
            ref.pop();
            EXPECT_EQ(last, q.last());
        }
    }
    while (!ref.empty()) {
        ASSERT_EQ(ref.top(), q.pop());
        ref.pop();
    }
    EXPECT_TRUE(q.empty());
    EXPECT_LT(height_key(-1.0f), height_key(-0.5f));
    EXPECT_EQ(height_key(-0.0f), height_key(0.0f));
    EXPECT_LT(height_key(0.0f), height_key(std::numeric_limits<float>::denorm_min()));
    EXPECT_LT(height_key(1.0f), height_key(std::numeric_limits<float>::infinity()));
}
