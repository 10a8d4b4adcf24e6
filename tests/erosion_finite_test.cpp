// The erosion stage keeps a finite field finite for any finite amount and
// talus, however extreme, and the largest amount validation lets through
// stays one the stage can still work out.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "core/pool.h"
#include "hevrit/validate.h"
#include "synthesis/erosion.h"
#include "synthesis/mesh.h"

using namespace hevrit;

namespace {

// A 32 x 32 field of hashed values within [-scale, scale], with closed
// hollows everywhere, as the sequence hands the stage at scale 1.
std::vector<float> bumpy(int n, double scale) {
    std::vector<float> h(static_cast<std::size_t>(n) * static_cast<std::size_t>(n));
    for (std::size_t k = 0; k < h.size(); ++k) {
        std::uint32_t v = static_cast<std::uint32_t>(k) * 2654435761u;
        v ^= v >> 15;
        h[k] = static_cast<float>(scale * ((v & 0xFFFF) / 32767.5 - 1.0));
    }
    return h;
}

TEST(ErosionFinite, ExtremeSettingsGiveFiniteHeights) {
    constexpr int n = 32;
    constexpr double huge = std::numeric_limits<double>::max();
    struct extreme {
        const char* what;
        double amount, talus, scale;
    } cases[] = {
        {"amount and talus past any mesh", 1e308, 1e39, 1.0},
        {"the largest doubles", huge, huge, 1.0},
        {"amount at the validated bound", erosion_largest_amount(n), 1e39, 1.0},
        {"huge talus only", 1.0, huge, 1.0},
        {"heights near the largest float", 1e30, 1e39, 3.0e38},
        {"heights near the largest float, defaults", 1.0, 40.0, 3.4e38},
    };
    for (const extreme& c : cases)
        for (bool wrap : {true, false}) {
            const std::vector<float> h = bumpy(n, c.scale);
            field_mesh m;
            ASSERT_TRUE(m.allocate(n));
            for (std::size_t k = 0; k < h.size(); ++k) m.height(k) = h[k];
            erosion_settings s;
            s.amount = c.amount;
            s.talus = c.talus;
            worker_pool pool(1);
            ASSERT_TRUE(erode_field({m.heights(), 1, n}, wrap, s, pool));
            std::size_t bad = 0;
            for (std::size_t k = 0; k < h.size(); ++k) bad += std::isfinite(m.height(k)) ? 0u : 1u;
            EXPECT_EQ(0u, bad) << c.what << (wrap ? ", wrapped" : ", with border");
        }
}

TEST(ErosionFinite, ValidationRefusesAnAmountPastTheBound) {
    settings s;
    s.mesh_size = 32;
    s.erode = erosion_options{};
    s.erode->amount = erosion_largest_amount(32);
    EXPECT_FALSE(validate(s));
    s.erode->amount = std::nextafter(s.erode->amount, INFINITY);
    const status st = validate(s);
    ASSERT_TRUE(st);
    EXPECT_EQ(1, st->status);
    EXPECT_EQ(0u, st->text().find("-erode: the amount must be at most ")) << st->text();
    // A larger mesh drains a larger area, so its bound is lower.
    EXPECT_LT(erosion_largest_amount(1024), erosion_largest_amount(32));
}

}  // namespace
