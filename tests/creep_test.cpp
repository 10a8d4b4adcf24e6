// The creep's substep against its definition, sample by sample: every
// sample sums the fluxes of its eight edges in neighbour order from its own
// side, outlets keep their heights. The substep works each edge out once
// for both of its samples and a line at a time; its bits must be the plain
// sum's whatever the field: steep or gentle, flat with signed zeros, wrapped
// or not, sides that fill the vector lanes or leave a tail, heights read
// through a stride.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "core/pool.h"
#include "synthesis/drainage.h"
#include "synthesis/erosion_passes.h"
#include "torus_waves.h"

using namespace hevrit;

namespace {

// The creep's law written out per sample, as the definition reads.
std::vector<float> plain_substep(const drainage::grid& g, const drainage::outlets& out,
                                 double kappa, double critical) {
    const int n = g.n;
    const auto un = static_cast<std::size_t>(n);
    const double inv_c2 = 1.0 / (critical * critical);
    const double knee = kappa < erosion::kappa_max ? 1.0 - kappa / erosion::kappa_max : 0.0;
    std::vector<float> result(g.count());
    for (int x = 0; x < n; ++x)
        for (int y = 0; y < n; ++y) {
            const std::size_t k = static_cast<std::size_t>(x) * un + static_cast<std::size_t>(y);
            const float h = g[k];
            result[k] = h;
            if (out.contains(g, k, x, y)) continue;
            const double hk = h;
            double change = 0.0;
            drainage::for_each_neighbour(n, g.wrap, x, y, [&](std::size_t nb, bool diagonal) {
                const double w = diagonal ? 0.5 : 1.0;
                const double d = static_cast<double>(g[nb]) - hk;
                const double r2 = d * d * w * inv_c2;
                const double boost = r2 < knee ? kappa / (1.0 - r2) : erosion::kappa_max;
                change += w * boost * d;
            });
            result[k] = static_cast<float>(hk + change);
        }
    return result;
}

struct creep_case {
    std::string name;
    int n;
    bool wrap;
    double kappa;
    // Critical slope in height per sample: small makes most edges steep.
    double critical;
    // The field: 0 waves, 1 waves on a plateau of signed zeros, 2 a field
    // with heights far apart in magnitude.
    int field;
    std::size_t stride;
};

std::vector<float> field_of(const creep_case& c) {
    std::vector<float> h = torus_waves(c.n, 5, 0.1);
    if (c.field == 1)
        for (std::size_t k = 0; k < h.size(); ++k)
            if (h[k] < 0.2f) h[k] = k % 3 == 0 ? -0.0f : 0.0f;
    if (c.field == 2)
        for (std::size_t k = 0; k < h.size(); ++k) h[k] = k % 5 == 0 ? h[k] * 1e-30f : h[k];
    return h;
}

}  // namespace

TEST(Creep, SubstepGivesThePlainSumsBits) {
    const std::vector<creep_case> cases = {
        {"gentle wrap", 37, true, 0.00667, 0.2, 0, 1},
        {"gentle border", 37, false, 0.00667, 0.2, 0, 1},
        {"steep, past the knee", 40, true, 0.00667, 0.01, 0, 1},
        {"kappa at its cap", 21, false, 0.06, 0.05, 0, 1},
        {"kappa past its cap", 21, true, 0.1, 0.05, 0, 1},
        {"signed-zero plateau", 33, true, 0.02, 0.1, 1, 1},
        {"signed-zero plateau, border", 33, false, 0.02, 0.1, 1, 1},
        {"heights far apart", 30, true, 0.02, 0.1, 2, 1},
        {"smallest wrap", 3, true, 0.03, 0.1, 0, 1},
        {"smallest border", 3, false, 0.03, 0.1, 0, 1},
        {"four", 4, true, 0.03, 0.1, 0, 1},
        {"five, border", 5, false, 0.03, 0.1, 0, 1},
        {"through a stride", 19, true, 0.01, 0.05, 0, 2},
        {"through a stride, border", 19, false, 0.01, 0.05, 0, 2},
    };
    worker_pool pool(3);
    for (const creep_case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<float> h = field_of(c);
        std::vector<float> stored = spread_out(h, c.stride);
        const drainage::grid g{stored.data(), c.stride, c.n, c.wrap};
        const drainage::outlets out = drainage::outlets::of(g);
        const std::vector<float> expected = plain_substep(g, out, c.kappa, c.critical);
        ASSERT_NE(std::memcmp(expected.data(), h.data(), h.size() * sizeof(float)), 0);

        std::vector<float> scratch(h.size());
        erosion::diffuse(g, out, c.kappa, c.critical, scratch.data(), pool);
        std::vector<float> got(h.size());
        for (std::size_t k = 0; k < h.size(); ++k) got[k] = g[k];
        EXPECT_EQ(std::memcmp(expected.data(), got.data(), got.size() * sizeof(float)), 0);
    }
}
