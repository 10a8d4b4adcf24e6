// What the erosion stage does beside the channels and at the border: valley
// floors worn flat next to the rivers (only ever lowering the land), and a
// border that sinks with the land inside it instead of standing as a rim.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <vector>

#include "core/pool.h"
#include "synthesis/erosion.h"
#include "synthesis/mesh.h"
#include "torus_waves.h"

using namespace hevrit;

namespace {

std::vector<float> hills(int n, std::uint32_t salt) {
    return torus_waves(n, salt, 0.02);
}

std::vector<float> eroded(const std::vector<float>& h, int n, bool wrap,
                          const erosion_settings& s) {
    field_mesh m;
    EXPECT_TRUE(m.allocate(n));
    for (std::size_t k = 0; k < h.size(); ++k) m.height(k) = h[k];
    worker_pool pool(4);
    EXPECT_TRUE(erode_field({m.heights(), 1, n}, wrap, s, pool));
    std::vector<float> e(h.size());
    for (std::size_t k = 0; k < e.size(); ++k) e[k] = m.height(k);
    return e;
}

// The share of samples whose slope (central differences, inside the
// border) is below a tenth of the median slope: flat ground.
double flat_share(const std::vector<float>& h, int n) {
    std::vector<double> slope;
    for (int x = 1; x + 1 < n; ++x)
        for (int y = 1; y + 1 < n; ++y) {
            auto at = [&](int i, int j) {
                return static_cast<double>(h[static_cast<std::size_t>(i * n + j)]);
            };
            slope.push_back(std::hypot(at(x + 1, y) - at(x - 1, y), at(x, y + 1) - at(x, y - 1)));
        }
    std::vector<double> sorted(slope);
    std::nth_element(sorted.begin(),
                     sorted.begin() + static_cast<std::ptrdiff_t>(sorted.size() / 2), sorted.end());
    const double median = sorted[sorted.size() / 2];
    return static_cast<double>(std::count_if(slope.begin(), slope.end(),
                                             [&](double s) { return s < 0.1 * median; })) /
           static_cast<double>(slope.size());
}

TEST(ErosionFloors, WidenTheValleysAndOnlyLower) {
    const int n = 128;
    for (bool wrap : {true, false}) {
        const std::vector<float> h = hills(n, 5);
        erosion_settings with;
        erosion_settings without;
        without.floor_width = 0.0;
        const std::vector<float> a = eroded(h, n, wrap, with);
        const std::vector<float> b = eroded(h, n, wrap, without);
        // A quarter more flat ground at least (about 1.4 times on this
        // field); without floors the two are the same.
        EXPECT_GT(flat_share(a, n), 1.25 * flat_share(b, n)) << "wrap " << wrap;
        // Without creep and deposition, floors and cuts only wear down.
        erosion_settings dry;
        dry.diffusion = 0.0;
        dry.deposition = 0.0;
        const std::vector<float> d = eroded(h, n, wrap, dry);
        for (std::size_t k = 0; k < h.size(); ++k) ASSERT_LE(d[k], h[k]) << "sample " << k;
    }
}

TEST(ErosionBorder, SinksWithTheLandInside) {
    // Without wrap the border samples are the outlets; the land inside is
    // worn down, and the border must follow it: its step to the next line
    // in is about the steps between lines further in, never a rim.
    const int n = 128;
    const std::vector<float> h = hills(n, 6);
    for (double amount : {1.0, 2.0}) {
        erosion_settings s;
        s.amount = amount;
        const std::vector<float> e = eroded(h, n, false, s);
        auto at = [&](int x, int y) {
            return static_cast<double>(e[static_cast<std::size_t>(x * n + y)]);
        };
        double edge = 0.0;
        double inside = 0.0;
        for (int i = 1; i + 1 < n; ++i) {
            edge += std::fabs(at(0, i) - at(1, i)) + std::fabs(at(n - 1, i) - at(n - 2, i)) +
                    std::fabs(at(i, 0) - at(i, 1)) + std::fabs(at(i, n - 1) - at(i, n - 2));
            for (int r = 4; r < 16; ++r)
                inside += (std::fabs(at(r, i) - at(r + 1, i)) +
                           std::fabs(at(n - 1 - r, i) - at(n - 2 - r, i)) +
                           std::fabs(at(i, r) - at(i, r + 1)) +
                           std::fabs(at(i, n - 1 - r) - at(i, n - 2 - r))) /
                          12.0;
        }
        const double ratio = edge / inside;
        EXPECT_GT(ratio, 0.6) << "amount " << amount;
        EXPECT_LT(ratio, 1.4) << "amount " << amount;
        for (int i = 0; i < n; ++i)
            for (const std::size_t k :
                 {static_cast<std::size_t>(i), static_cast<std::size_t>(i * n),
                  static_cast<std::size_t>((n - 1) * n + i),
                  static_cast<std::size_t>(i * n + n - 1)})
                ASSERT_LE(e[k], h[k]) << "border sample " << k << " rose";
    }
}

}  // namespace
