// The erosion stage's guarantees on small fields: the same bytes for every
// thread count, a periodic field that stays periodic (eroding a shifted
// field gives the shifted result), no closed depression left, heights that
// stay within the field's range and never below the outlets, material kept
// by the creep; and the drainage helpers under it on a hand-made basin.
#include "synthesis/erosion.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <numbers>
#include <utility>
#include <vector>

#include "core/pool.h"
#include "portable_field.h"
#include "synthesis/drainage.h"
#include "synthesis/mesh.h"
#include "torus_waves.h"

using namespace hevrit;

namespace {

std::vector<float> rough_field(int n, std::uint32_t salt) {
    return torus_waves(n, salt, 0.25);
}

field_mesh mesh_of(const std::vector<float>& h, int n) {
    field_mesh m;
    EXPECT_TRUE(m.allocate(n));
    for (std::size_t k = 0; k < h.size(); ++k) m.height(k) = h[k];
    return m;
}

std::vector<float> heights_of(const field_mesh& m, int n) {
    std::vector<float> h(static_cast<std::size_t>(n) * static_cast<std::size_t>(n));
    for (std::size_t k = 0; k < h.size(); ++k) h[k] = m.height(k);
    return h;
}

std::vector<float> eroded(const std::vector<float>& h, int n, bool wrap,
                          const erosion_settings& s = {}, int threads = 0) {
    field_mesh m = mesh_of(h, n);
    worker_pool pool(threads);
    EXPECT_TRUE(erode_field({m.heights(), 1, n}, wrap, s, pool));
    return heights_of(m, n);
}

// The number of samples that a plain fill from the outlets raises: those
// inside closed depressions.
std::size_t depressed(std::vector<float> h, int n, bool wrap) {
    const drainage::grid g{h.data(), 1, n, wrap};
    std::vector<std::uint32_t> mark(h.size());
    return drainage::fill_depressions(g, drainage::outlets::of(g), mark.data(), false);
}

class erosion_test : public ::testing::Test {};

TEST_F(erosion_test, same_bytes_for_every_thread_count) {
    // Large enough for a trunk (areas past 4096 samples) beside the
    // branches shared out.
    const int n = 160;
    const std::vector<float> h = rough_field(n, 1);
    for (bool wrap : {true, false}) {
        const std::vector<float> one = eroded(h, n, wrap, {}, 1);
        for (int threads : {2, 5, 16}) {
            const std::vector<float> many = eroded(h, n, wrap, {}, threads);
            EXPECT_EQ(0, std::memcmp(one.data(), many.data(), one.size() * sizeof(float)))
                << threads << " threads, wrap " << wrap;
        }
    }
}

TEST_F(erosion_test, periodic_field_stays_periodic) {
    // Water crosses the edges of the torus as it crosses any line: eroding
    // the field shifted by (dx, dy) gives the eroded field shifted alike.
    const int n = 64;
    const std::vector<float> h = rough_field(n, 2);
    const std::vector<float> e = eroded(h, n, true);
    for (auto [dx, dy] : {std::pair{1, 0}, std::pair{0, 1}, std::pair{29, 47}}) {
        std::vector<float> shifted(h.size());
        auto at = [&](int x, int y) {
            return static_cast<std::size_t>(((x + n) % n) * n + (y + n) % n);
        };
        for (int x = 0; x < n; ++x)
            for (int y = 0; y < n; ++y) shifted[at(x + dx, y + dy)] = h[at(x, y)];
        const std::vector<float> es = eroded(shifted, n, true);
        std::size_t differ = 0;
        for (int x = 0; x < n; ++x)
            for (int y = 0; y < n; ++y) differ += es[at(x + dx, y + dy)] != e[at(x, y)];
        EXPECT_EQ(0u, differ) << "shift " << dx << ", " << dy;
    }
}

TEST_F(erosion_test, leaves_no_closed_depression_and_stays_in_range) {
    const int n = 80;
    for (bool wrap : {true, false}) {
        const std::vector<float> h = rough_field(n, 3);
        ASSERT_GT(depressed(h, n, wrap), h.size() / 20) << "the fixture must have depressions";
        const std::vector<float> e = eroded(h, n, wrap);
        EXPECT_EQ(0u, depressed(e, n, wrap)) << "wrap " << wrap;
        float lo = h[0];
        float hi = h[0];
        for (float v : h) {
            lo = std::min(lo, v);
            hi = std::max(hi, v);
        }
        std::size_t lowered = 0;
        for (std::size_t k = 0; k < h.size(); ++k) {
            // Incision and talus only lower; diffusion averages neighbours.
            ASSERT_LE(e[k], hi) << "sample " << k << " wrap " << wrap;
            if (wrap) {
                // The lowest samples are the outlets: kept, and never passed.
                ASSERT_GE(e[k], lo);
                if (h[k] == lo) {
                    EXPECT_EQ(lo, e[k]);
                }
            }
            lowered += e[k] < h[k];
        }
        EXPECT_GT(lowered, h.size() / 2) << "wrap " << wrap;
        // Without creep and deposition nothing is raised at all.
        erosion_settings dry;
        dry.diffusion = 0.0;
        dry.deposition = 0.0;
        const std::vector<float> d = eroded(h, n, wrap, dry);
        for (std::size_t k = 0; k < h.size(); ++k) ASSERT_LE(d[k], h[k]) << "sample " << k;
        // Every sample but the outlets drains to a strictly lower neighbour.
        std::vector<float> copy(e);
        const drainage::grid g{copy.data(), 1, n, wrap};
        std::vector<std::uint32_t> receiver(e.size());
        worker_pool pool(1);
        EXPECT_EQ(0u,
                  drainage::steepest_receivers(g, drainage::outlets::of(g), receiver.data(), pool));
    }
}

TEST_F(erosion_test, creep_moves_material_without_making_or_losing_it) {
    // A steep round hill on a level plain well inside the border outlets,
    // no incision: what the creep takes from the hill it lays down around
    // it, so the total stays (up to float rounding), while the hill top
    // comes down and slopes past the critical one are worn back.
    const int n = 64;
    std::vector<float> h(static_cast<std::size_t>(n) * n, 0.0f);
    for (int x = 0; x < n; ++x)
        for (int y = 0; y < n; ++y) {
            const double r = std::hypot(x - 31.5, y - 31.5);
            h[static_cast<std::size_t>(x * n + y)] =
                static_cast<float>(std::max(0.0, 1.0 - r / 14.0));
        }
    erosion_settings creep;
    creep.amount = 0.0;
    creep.talus = 4.0;  // the cone's slope is about 64 / 14, past it
    const std::vector<float> e = eroded(h, n, false, creep);
    double before = 0.0;
    double after = 0.0;
    for (std::size_t k = 0; k < h.size(); ++k) {
        before += h[k];
        after += e[k];
    }
    EXPECT_NEAR(before, after, 1e-5 * before);
    EXPECT_LT(*std::max_element(e.begin(), e.end()), 0.9f);
    // The border outlets keep their heights, but for the float step a
    // channel cut through them to drain a flat may take.
    EXPECT_NEAR(0.0f, e[0], 1e-30f);
}

TEST_F(erosion_test, more_erosion_cuts_deeper) {
    const int n = 64;
    const std::vector<float> h = rough_field(n, 4);
    erosion_settings weak;
    weak.amount = 0.2;
    double sum_weak = 0, sum_strong = 0;
    const std::vector<float> a = eroded(h, n, true, weak);
    const std::vector<float> b = eroded(h, n, true);
    for (std::size_t k = 0; k < h.size(); ++k) {
        sum_weak += a[k];
        sum_strong += b[k];
    }
    EXPECT_LT(sum_strong, sum_weak);
}

TEST_F(erosion_test, fields_too_small_or_too_large) {
    const std::vector<float> h = {0.5f, 0.25f, 1.0f, 0.0f};
    EXPECT_EQ(h, eroded(h, 2, true));
    worker_pool pool(1);
    EXPECT_FALSE(erode_field({nullptr, 1, erosion_max_side() + 1}, true, {}, pool));
}

TEST(drainage, receivers_order_and_area_on_a_valley) {
    // A 5 x 5 valley without wrap: heights rise with the distance from the
    // line y = 2 and with x, so everything drains towards (0, 2) on the
    // border; (3, 2) is a closed pit one below its neighbours.
    const int n = 5;
    std::vector<float> h(25);
    for (int x = 0; x < n; ++x)
        for (int y = 0; y < n; ++y)
            h[static_cast<std::size_t>(x * n + y)] = static_cast<float>(x + 3 * std::abs(y - 2));
    h[3 * n + 2] = 1.5f;  // below (2, 2) = 2: a pit
    const drainage::grid g{h.data(), 1, n, false};
    const drainage::outlets out = drainage::outlets::of(g);
    std::vector<std::uint32_t> receiver(25), order(25);
    worker_pool pool(1);
    EXPECT_EQ(1u, drainage::steepest_receivers(g, out, receiver.data(), pool));
    drainage::carve_depressions(g, out, receiver.data());
    EXPECT_LT(h[2 * n + 2], 1.5f) << "the rim is cut below the pit";
    EXPECT_EQ(0u, drainage::steepest_receivers(g, out, receiver.data(), pool));
    EXPECT_EQ((receiver[3 * n + 2] & drainage::index_mask), 2u * n + 2u);
    ASSERT_EQ(25u, drainage::upstream_order(n, false, receiver.data(), order.data()));
    std::vector<float> area(25);
    drainage::drainage_area(25, order.data(), receiver.data(), area.data(), 1);
    EXPECT_GE(area[2 * n + 2], 2.0f);
    float total = 0;
    for (std::size_t k = 0; k < 25; ++k)
        if ((receiver[k] & drainage::index_mask) == k) total += area[k];
    EXPECT_EQ(25.0f, total) << "every sample's area ends at an outlet";
}

}  // namespace

namespace {

std::uint64_t fnv1a(const std::vector<float>& v) {
    std::uint64_t hash = 1469598103934665603ull;
    for (float f : v) {
        std::uint32_t bits = 0;
        std::memcpy(&bits, &f, sizeof bits);
        for (int b = 0; b < 4; ++b) {
            hash ^= (bits >> (8 * b)) & 0xFFu;
            hash *= 1099511628211ull;
        }
    }
    return hash;
}

// The eroded bits, pinned: the same on every machine and vector unit
// (this test also runs under emulated CPUs and ARM64).
TEST(ErosionBits, Pinned) {
    const int n = 72;
    const std::vector<float> h = portable_field(n);
    // One thread: emulated ARM64 runs cannot start more (the bits are the
    // same for any count, as the test above shows).
    EXPECT_EQ(fnv1a(eroded(h, n, true, {}, 1)), 1598186889174634490ull);
    EXPECT_EQ(fnv1a(eroded(h, n, false, {}, 1)), 7750031668276030684ull);
}

}  // namespace
