// The terrain report on hand-made fields whose answers are known: a tilted
// plane (parallel flow, one slope everywhere), a bowl (one closed
// depression of known extent), sharp valleys against sharp ridges
// (curvature skewness of opposite signs), and a raised rim.
#include "synthesis/terrain_stats.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <numbers>
#include <string>
#include <vector>

#include "core/pool.h"
#include "hevrit/hevrit.h"
#include "test_support.h"

using namespace hevrit;

namespace {

constexpr int n = 128;

std::size_t at(int x, int y) {
    return static_cast<std::size_t>(x) * n + static_cast<std::size_t>(y);
}

template <class F>
std::vector<float> field_of(F height) {
    std::vector<float> h(static_cast<std::size_t>(n) * n);
    for (int x = 0; x < n; ++x)
        for (int y = 0; y < n; ++y) h[at(x, y)] = height(x, y);
    return h;
}

terrain_measures measured(const std::vector<float>& h, bool wrap) {
    worker_pool pool(2);
    return measure_terrain(h.data(), 1, n, wrap, pool);
}

float plane(int x, int) {
    return static_cast<float>(x) / (n - 1);
}

TEST(terrain_stats, tilted_plane_has_the_answers_of_parallel_flow) {
    const terrain_measures m = measured(field_of(plane), false);
    EXPECT_NEAR(0.5, m.hypsometric_integral, 1e-7);
    EXPECT_NEAR(static_cast<double>(n) / (n - 1), m.median_slope, 1e-5);
    EXPECT_EQ(0.0, m.flat_share);
    EXPECT_EQ(0.0, m.closed_depressions);
    EXPECT_EQ(0.0, m.slope_pile_up);
    // Water runs straight down to the line x = 0; the line below the far
    // border drains itself alone, and 99 steps on the area first reaches 100.
    EXPECT_DOUBLE_EQ(99.0, m.hillslope_length);
    EXPECT_EQ(0.0, m.diagonal_steps);
    // Along one flow line the longest path is the area less one, and the
    // slope does not change with the area.
    EXPECT_NEAR(1.0, m.hack_exponent, 0.05);
    EXPECT_NEAR(0.0, m.concavity, 1e-3);
    EXPECT_NEAR(1.0, m.border_ratio, 1e-3);
}

TEST(terrain_stats, a_bowl_is_one_closed_depression) {
    // Distance from the centre: every sample lower than the lowest border
    // sample (the middle of a side, n/2 from the centre) lies in the bowl.
    const double c = 0.5 * (n - 1);
    auto bowl = [&](int x, int y) { return static_cast<float>(std::hypot(x - c, y - c)); };
    const std::vector<float> h = field_of(bowl);
    float rim = h[0];
    for (int i = 0; i < n; ++i)
        for (float v : {bowl(0, i), bowl(n - 1, i), bowl(i, 0), bowl(i, n - 1)})
            rim = std::min(rim, v);
    std::size_t inside = 0;
    for (float v : h) inside += v < rim;
    EXPECT_DOUBLE_EQ(static_cast<double>(inside) / static_cast<double>(h.size()),
                     measured(h, false).closed_depressions);
}

TEST(terrain_stats, curvature_skewness_tells_valleys_from_ridges) {
    // |sin| has V-shaped valleys and round crests; its negative has sharp
    // ridges and round valley floors, as real terrain has.
    const double w = 2.0 * std::numbers::pi / n;
    struct row {
        const char* name;
        double sign;
        bool positive_skew;
    };
    for (const row& r : {row{"sharp valleys", 1.0, true}, row{"sharp ridges", -1.0, false}}) {
        const std::vector<float> h = field_of([&](int x, int y) {
            return static_cast<float>(
                r.sign * (std::abs(std::sin(2 * w * x)) + 0.5 * std::abs(std::sin(3 * w * y))));
        });
        for (bool wrap : {true, false}) {
            const double skew = measured(h, wrap).curvature_skewness;
            EXPECT_EQ(r.positive_skew, skew > 0.5) << r.name << " wrap " << wrap << ": " << skew;
            EXPECT_EQ(!r.positive_skew, skew < -0.5) << r.name << " wrap " << wrap << ": " << skew;
        }
    }
}

TEST(terrain_stats, a_raised_rim_shows_in_the_border_ratio) {
    // A gentle tilt with noise-free steps of one size, then the outermost
    // line lifted by ten such steps.
    std::vector<float> h = field_of([](int x, int y) { return static_cast<float>(x + 2 * y); });
    EXPECT_NEAR(1.0, measured(h, false).border_ratio, 1e-3);
    for (int x = 0; x < n; ++x)
        for (int y = 0; y < n; ++y)
            if (x == 0 || y == 0 || x == n - 1 || y == n - 1) h[at(x, y)] += 30.0f;
    EXPECT_GT(measured(h, false).border_ratio, 5.0);
}

TEST(terrain_stats, the_spectral_slope_follows_the_power_law) {
    // Waves of every wavenumber up to n/8 on a torus with hashed phases and
    // amplitude k^-e, so the power falls as k^-2e: a field with e larger by
    // one has a spectral slope larger by two (the window and the detrend
    // bend both fields alike).
    auto slope_of = [](double e) {
        std::vector<double> acc(static_cast<std::size_t>(n) * n, 0.0);
        for (int kx = 1; kx <= n / 8; ++kx)
            for (int ky = 0; ky <= n / 8; ++ky) {
                const double k = std::hypot(kx, ky);
                // A mixed hash: a phase linear in (kx, ky) would only shift
                // one peak, all waves in step.
                std::uint32_t hash = static_cast<std::uint32_t>(kx) * 73856093u ^
                                     static_cast<std::uint32_t>(ky) * 19349663u;
                hash ^= hash >> 13;
                hash *= 0x5bd1e995u;
                hash ^= hash >> 15;
                const double phase = 2 * std::numbers::pi * hash / 4294967296.0;
                for (int x = 0; x < n; ++x)
                    for (int y = 0; y < n; ++y)
                        acc[at(x, y)] +=
                            std::cos(2 * std::numbers::pi * (kx * x + ky * y) / n + phase) /
                            std::pow(k, e);
            }
        return measured(std::vector<float>(acc.begin(), acc.end()), true).spectral_slope;
    };
    const double gentle = slope_of(1.5);
    const double steep = slope_of(2.5);
    EXPECT_GT(gentle, 2.0);
    EXPECT_NEAR(2.0, steep - gentle, 0.3) << gentle << " " << steep;
}

TEST(terrain_stats, too_small_or_constant_fields_give_no_numbers) {
    worker_pool pool(1);
    const std::vector<float> tiny(16, 1.0f);
    EXPECT_TRUE(std::isnan(measure_terrain(tiny.data(), 1, 4, true, pool).drainage_exponent));
    const std::vector<float> flat(static_cast<std::size_t>(n) * n, 0.25f);
    const terrain_measures m = measured(flat, false);
    EXPECT_TRUE(std::isnan(m.hypsometric_integral));
    EXPECT_TRUE(std::isnan(m.median_slope));
    EXPECT_NE(std::string::npos, terrain_report_text(m).find("  hypsometric integral"));
}

TEST(terrain_stats, the_public_call_measures_the_field_it_is_given) {
    field f;
    f.side = n;
    f.samples = field_of(plane);
    const terrain_measures m = measure_terrain(f, false);
    EXPECT_NEAR(0.5, m.hypsometric_integral, 1e-7);
    EXPECT_DOUBLE_EQ(99.0, m.hillslope_length);
    const std::string text = terrain_report_text(m);
    EXPECT_NE(std::string::npos, text.find("  hillslope length (samples)    99.00  [7 to 10]\n"))
        << text;
}

TEST(terrain_stats, the_program_reports_after_the_run_and_changes_nothing_else) {
    scratch_dir dir;
    const std::vector<std::string> common{"-m", "128", "-s", "4", "-erode", "-t", "tif"};
    std::vector<std::string> plain = common;
    plain.insert(plain.end(), {"-n", "plain.tif"});
    std::vector<std::string> asked = common;
    asked.insert(asked.end(), {"-stats", "-n", "asked.tif"});
    const run_result p = run_hevrit(plain, dir.path());
    const run_result a = run_hevrit(asked, dir.path());
    ASSERT_EQ(0, p.status) << p.out << p.err;
    ASSERT_EQ(0, a.status) << a.out << a.err;
    EXPECT_TRUE(read_file(dir / "plain.tif") == read_file(dir / "asked.tif"));
    EXPECT_EQ(p.err, a.err);
    // The same text up to the name, then the report at the end.
    std::string expected = p.out;
    for (std::size_t at = expected.find("plain.tif"); at != std::string::npos;
         at = expected.find("plain.tif"))
        expected.replace(at, 9, "asked.tif");
    ASSERT_EQ(expected, a.out.substr(0, expected.size()));
    const std::string report = a.out.substr(expected.size());
    EXPECT_EQ(0u, report.find("terrain statistics (real terrain in brackets):\n")) << report;
    EXPECT_NE(std::string::npos, report.find("  closed depressions (%)         0.00  [0 to 1]\n"))
        << report;
}

}  // namespace
