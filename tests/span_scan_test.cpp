// The span of the whole-field passes against the plain sequential scan it
// must equal: min and max by strict < and >, the first of equal highs, the
// sign of a zero kept from the sample that set it, NaNs never taken but
// marking the field not finite, for fields that span several runs and
// blocks of the passes and for any thread count.
#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "core/pool.h"
#include "synthesis/mesh.h"
#include "synthesis/shaping.h"

using namespace hevrit;

namespace {

// The scan the passes stand for: one sample after another from sample 0.
field_span sequential_span(const std::vector<float>& v) {
    field_span s{v[0], v[0], 0, std::isfinite(v[0])};
    for (std::size_t k = 1; k < v.size(); ++k) {
        s.finite &= std::isfinite(v[k]);
        if (v[k] < s.lo) s.lo = v[k];
        if (v[k] > s.hi) {
            s.hi = v[k];
            s.hi_at = k;
        }
    }
    return s;
}

// 300 x 300: two blocks of the passes, the second a partial one, and a
// last run shorter than the others.
constexpr int side = 300;
constexpr std::size_t count = std::size_t{side} * side;

struct span_case {
    std::string name;
    std::vector<float> field;
};

std::vector<span_case> cases() {
    std::mt19937 gen(5);
    std::uniform_real_distribution<float> u(-1.0f, 1.0f);
    std::vector<float> noise(count);
    for (float& v : noise) v = u(gen);

    std::vector<span_case> c;
    c.push_back({"noise", noise});
    {
        // A rising field sets a new high at every sample.
        std::vector<float> f(count);
        for (std::size_t k = 0; k < count; ++k) f[k] = static_cast<float>(k);
        c.push_back({"rising", f});
        for (std::size_t k = 0; k < count; ++k) f[k] = -static_cast<float>(k);
        c.push_back({"falling", f});
    }
    {
        // The same highest value in the first block, later in it, and in the
        // second block: the first stays.
        std::vector<float> f = noise;
        f[70001] = f[1234] = f[40000] = 2.0f;
        c.push_back({"equal highs", f});
    }
    {
        // Zeros alone: the sign of the first one is the span's, both ends.
        std::vector<float> f(count, 0.0f);
        f[0] = -0.0f;
        c.push_back({"negative zero first", f});
        f[0] = 0.0f;
        f[1] = -0.0f;
        f[65536] = -0.0f;
        c.push_back({"positive zero first", f});
        std::vector<float> g(count, -0.0f);
        g[65536] = 0.0f;  // first of the second block
        c.push_back({"zero sign in the second block", g});
    }
    {
        // Extremes first, so the NaN's run holds nothing else new.
        std::vector<float> f = noise;
        f[1] = 5.0f;
        f[2] = -5.0f;
        f[300] = std::numeric_limits<float>::quiet_NaN();
        c.push_back({"NaN inside", f});
        f[300] = noise[300];
        f[70000] = std::numeric_limits<float>::quiet_NaN();
        c.push_back({"NaN inside the second block", f});
        f = noise;
        f[0] = std::numeric_limits<float>::quiet_NaN();
        c.push_back({"NaN first", f});
        f = noise;
        f[80000] = std::numeric_limits<float>::infinity();
        f[90] = -std::numeric_limits<float>::infinity();
        c.push_back({"infinities", f});
    }
    return c;
}

void expect_same_span(const field_span& got, const field_span& want, const std::string& what) {
    EXPECT_EQ(got.finite, want.finite) << what;
    EXPECT_EQ(got.hi_at, want.hi_at) << what;
    // Bit for bit: the sign of a zero and a NaN count.
    EXPECT_EQ(std::signbit(got.lo), std::signbit(want.lo)) << what;
    EXPECT_EQ(std::signbit(got.hi), std::signbit(want.hi)) << what;
    if (std::isnan(want.lo))
        EXPECT_TRUE(std::isnan(got.lo)) << what;
    else
        EXPECT_EQ(got.lo, want.lo) << what;
    if (std::isnan(want.hi))
        EXPECT_TRUE(std::isnan(got.hi)) << what;
    else
        EXPECT_EQ(got.hi, want.hi) << what;
}

TEST(SpanScan, EqualsTheSequentialScan) {
    for (const span_case& c : cases())
        for (int threads : {1, 3}) {
            field_mesh m;
            ASSERT_TRUE(m.allocate(side));
            for (std::size_t k = 0; k < count; ++k) m.height(k) = c.field[k];
            worker_pool pool(threads);
            const std::string what = c.name + ", " + std::to_string(threads) + " threads";
            expect_same_span(span_of(m, side, pool), sequential_span(c.field), what);
            // A pass that maps first scans what it stores.
            std::vector<float> halved = c.field;
            for (float& v : halved) v = v * 0.5f;
            expect_same_span(map_field(m, side, pool, [](float v) { return v * 0.5f; }),
                             sequential_span(halved), what + ", mapped");
        }
}

}  // namespace
