// The pit cuts keep their promises on fields made to trouble them (pits
// everywhere, wide flats, depressions nested inside depressions, terraces
// of equal heights), with and without wrap: nothing raised, no pit left,
// every sample's water reaching an outlet, and the receivers they update
// the ones a fresh routing gives. And the erosion stage, which runs them
// from its first pass on, gives the same bytes for every thread count on
// sides that are odd and prime.
#include "synthesis/pit_cuts.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "core/pool.h"
#include "synthesis/drainage.h"
#include "synthesis/erosion.h"
#include "synthesis/mesh.h"
#include "torus_waves.h"

using namespace hevrit;
using namespace hevrit::drainage;

namespace {

enum class shape { noise, plateau, nested, terraces };

std::vector<float> field(shape s, int n) {
    std::vector<float> h(static_cast<std::size_t>(n) * static_cast<std::size_t>(n));
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> u(0.0f, 1.0f);
    for (int x = 0; x < n; ++x)
        for (int y = 0; y < n; ++y) {
            const double dx = x - 0.37 * n;
            const double dy = y - 0.61 * n;
            const double r = std::sqrt(dx * dx + dy * dy);
            float v = 0.0f;
            switch (s) {
                case shape::noise:
                    v = u(rng);
                    break;
                case shape::plateau:
                    // One level almost everywhere: every flat sample is a pit.
                    v = 0.5f;
                    if ((x / 7 + y / 5) % 9 == 0) v = 0.75f;
                    if (y == n / 3 && x > n / 4) v = 0.25f;
                    break;
                case shape::nested: {
                    // Rings of walls, each with one gap on alternating sides,
                    // around a deep hole: a flood from the middle winds out
                    // through every ring, across much of the field.
                    const int ring = static_cast<int>(r) / 6;
                    const bool wall = static_cast<int>(r) % 6 == 0;
                    const bool east = ring % 2 == 0 ? dy > 0 : dy < 0;
                    const bool gap = wall && east && std::fabs(dx) < 1.5;
                    v = static_cast<float>(0.2 + 0.01 * ring + (wall && !gap ? 0.3 : 0.0) +
                                           0.0005 * u(rng));
                    if (ring == 0) v = 0.1f;
                    break;
                }
                case shape::terraces:
                    v = std::floor(static_cast<float>(4.0 * r / n + 0.5 * u(rng)) * 3.0f) / 3.0f;
                    break;
            }
            h[static_cast<std::size_t>(x) * static_cast<std::size_t>(n) +
              static_cast<std::size_t>(y)] = v;
        }
    return h;
}

struct pit_case {
    shape s;
    int n;
    bool wrap;
};

std::string name_of(const pit_case& c) {
    const char* names[] = {"noise", "plateau", "nested", "terraces"};
    return std::string(names[static_cast<int>(c.s)]) + " " + std::to_string(c.n) +
           (c.wrap ? " wrap" : " border");
}

const pit_case pit_cases[] = {
    {shape::noise, 31, true},    {shape::noise, 31, false},    {shape::plateau, 67, true},
    {shape::plateau, 67, false}, {shape::nested, 131, true},   {shape::nested, 131, false},
    {shape::terraces, 64, true}, {shape::terraces, 64, false},
};

TEST(PitCuts, DrainEverySampleWithoutRaisingAny) {
    for (const pit_case& c : pit_cases) {
        SCOPED_TRACE(name_of(c));
        const std::vector<float> before = field(c.s, c.n);
        std::vector<float> h = before;
        const grid g{h.data(), 1, c.n, c.wrap};
        const outlets out = outlets::of(g);
        const std::size_t count = g.count();
        std::vector<std::uint32_t> receiver(count), mark(count), parent(count);
        worker_pool pool(3);
        ASSERT_GT(steepest_receivers(g, out, receiver.data(), pool), 0u);
        pit_cuts::breach_scratch w;
        ASSERT_TRUE(
            pit_cuts::breach_pits(g, out, receiver.data(), mark.data(), parent.data(), w, pool));
        pit_cuts::update_receivers(g, out, receiver.data(), w.changed);

        std::size_t raised = 0;
        for (std::size_t k = 0; k < count; ++k)
            if (h[k] > before[k]) ++raised;
        EXPECT_EQ(raised, 0u);
        std::vector<std::uint32_t> fresh(count);
        EXPECT_EQ(steepest_receivers(g, out, fresh.data(), pool), 0u) << "pits left";
        EXPECT_EQ(fresh, receiver) << "receivers not updated where the cuts changed them";
        // Every chain of receivers ends at an outlet (a root that is no
        // outlet would be a pit; a loop would never end).
        std::size_t stranded = 0;
        for (std::size_t k = 0; k < count; ++k) {
            std::size_t at = k;
            for (std::size_t steps = 0; steps <= count; ++steps) {
                const std::size_t next = fresh[at] & index_mask;
                if (next == at) break;
                at = next;
            }
            if (!out.contains(g, at)) ++stranded;
        }
        EXPECT_EQ(stranded, 0u);
        // The changed list names exactly the samples lowered.
        std::vector<char> listed(count, 0);
        for (const std::uint32_t k : w.changed) listed[k] = 1;
        for (std::size_t k = 0; k < count; ++k)
            if (h[k] != before[k]) {
                EXPECT_TRUE(listed[k]) << "sample " << k;
            }
    }
}

TEST(PitCuts, ErodedBytesForEveryThreadCount) {
    for (const int n : {97, 131}) {
        const std::vector<float> h = torus_waves(n, 3, 0.25);
        for (const bool wrap : {true, false}) {
            std::vector<std::vector<float>> results;
            for (const int threads : {1, 2, 3, 8, 15}) {
                field_mesh m;
                ASSERT_TRUE(m.allocate(n));
                for (std::size_t k = 0; k < h.size(); ++k) m.height(k) = h[k];
                worker_pool pool(threads);
                ASSERT_TRUE(erode_field({m.heights(), 1, n}, wrap, {}, pool));
                std::vector<float> e(h.size());
                for (std::size_t k = 0; k < e.size(); ++k) e[k] = m.height(k);
                if (!results.empty()) {
                    EXPECT_EQ(0, std::memcmp(results[0].data(), e.data(), e.size() * sizeof(float)))
                        << n << " samples, " << threads << " threads, wrap " << wrap;
                }
                results.push_back(std::move(e));
            }
        }
    }
}

}  // namespace
