// The generation sequence and its whole-field rules: rescale, exponent,
// peak search, shifts, and the reproducibility of a seed.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "core/pool.h"
#include "synthesis/mesh.h"
#include "synthesis/sequence.h"
#include "synthesis/shaping.h"
#include "test_support.h"

using namespace hevrit;

namespace {

// The shaping passes on one thread, as the sequence runs them.
void rescale_field(field_mesh& m, int n, float lo, float hi) {
    worker_pool pool(1);
    const field_span sp = span_of(m, n, pool);
    map_field(m, n, pool, rescale_map(sp.lo, sp.hi, lo, hi));
}

void exponent_field(field_mesh& m, int n, double power) {
    worker_pool pool(1);
    map_field(m, n, pool, shaping_run<unchanged>{{}, exponent_map{power}});
}

field_mesh mesh_of(int n, const std::vector<float>& re) {
    field_mesh m;
    EXPECT_TRUE(m.allocate(n));
    for (std::size_t k = 0; k < re.size(); ++k) m.height(k) = re[k];
    return m;
}

std::vector<float> reals(const field_mesh& m, int n) {
    std::vector<float> v;
    for (std::size_t k = 0; k < static_cast<std::size_t>(n) * static_cast<std::size_t>(n); ++k)
        v.push_back(m.height(k));
    return v;
}

TEST(RescaleField, SmallestLandsOnLowAndLargestOnHigh) {
    field_mesh m = mesh_of(2, {3.0f, -1.0f, 7.0f, 1.0f});
    rescale_field(m, 2, -1.0f, 1.0f);
    EXPECT_EQ(reals(m, 2), (std::vector<float>{0.0f, -1.0f, 1.0f, -0.5f}));
}

TEST(RescaleField, ConstantFieldLandsOnLowInsteadOfNaN) {
    for (int n : {1, 2, 3}) {
        field_mesh m = mesh_of(n, std::vector<float>(static_cast<std::size_t>(n * n), 0.25f));
        rescale_field(m, n, 0.0f, 1.0f);
        for (float v : reals(m, n)) EXPECT_EQ(v, 0.0f) << n;
    }
}

TEST(RescaleField, ArithmeticIsDoubleRoundedOnce) {
    // (v - min) * s + lo with s rounded to single first: 1/3 as a float.
    field_mesh m = mesh_of(2, {0.0f, 3.0f, 1.0f, 2.0f});
    rescale_field(m, 2, 0.0f, 1.0f);
    const double s = static_cast<float>(1.0 / 3.0);
    EXPECT_EQ(m.height(2), static_cast<float>(1.0 * s));
    EXPECT_EQ(m.height(3), static_cast<float>(2.0 * s));
}

TEST(ExponentField, KeepsZerosAndSigns) {
    field_mesh m = mesh_of(2, {0.0f, -0.5f, 0.25f, 1.0f});
    exponent_field(m, 2, 2.0);
    EXPECT_EQ(reals(m, 2), (std::vector<float>{0.0f, -0.25f, 0.0625f, 1.0f}));
}

TEST(ExponentField, BatchedPowersAreThoseOfOneSampleAtATime) {
    // 300 x 300 samples: several fixed blocks, each of many runs of the
    // batch, with a short last run; signed zeros, subnormals and negatives
    // spread over them.
    const int n = 300;
    std::vector<float> field(static_cast<std::size_t>(n) * n);
    for (std::size_t k = 0; k < field.size(); ++k) {
        const float v = static_cast<float>(std::sin(0.37 * static_cast<double>(k)));
        field[k] = k % 97 == 0 ? 0.0f : k % 89 == 0 ? -0.0f : k % 83 == 0 ? -1e-40f : v;
    }
    for (double power : {0.7, 1.2, 3.0}) {
        field_mesh m = mesh_of(n, field);
        exponent_field(m, n, power);
        const exponent_map one{power};
        for (std::size_t k = 0; k < field.size(); ++k) {
            const float want = one(field[k]);
            ASSERT_EQ(std::memcmp(&m.height(k), &want, sizeof want), 0)
                << "sample " << k << " of " << field[k] << " to the power " << power;
        }
    }
}

TEST(SignOf, ThreeWays) {
    EXPECT_EQ(sign_of(2.5), 1.0);
    EXPECT_EQ(sign_of(-1e-300), -1.0);
    EXPECT_EQ(sign_of(0.0), 0.0);
    EXPECT_EQ(sign_of(-0.0), 0.0);
    EXPECT_EQ(sign_of(std::nan("")), 0.0);
}

TEST(FindPeak, FirstInScanOrderWinsTies) {
    // Position (x, y) is sample x * 3 + y; the maximum 9 stands at (1, 2)
    // and (2, 0): the smaller x wins.
    field_mesh m = mesh_of(3, {1, 2, 3, 4, 5, 9, 9, 8, 7});
    worker_pool pool(1);
    const field_span sp = span_of(m, 3, pool);
    EXPECT_EQ(sp.hi_at / 3, 1u);
    EXPECT_EQ(sp.hi_at % 3, 2u);
}

class Generate : public testing::Test {
   protected:
    settings s;
    generated found;

    std::vector<float> run(int n, int seed, std::string* out = nullptr) {
        s.mesh_size = n;
        s.seed = seed;
        field_mesh m;
        result<generated> g = run_generate(s, m, 1, out);
        EXPECT_TRUE(g.ok());
        if (g) found = *g;
        return reals(m, n);
    }
};

TEST_F(Generate, FieldIsNormalisedAndFiniteAtEverySize) {
    for (int n : {1, 2, 3, 4, 17, 64}) {
        const std::vector<float> f = run(n, 77);
        float mn = f[0];
        float mx = f[0];
        for (float v : f) {
            ASSERT_TRUE(std::isfinite(v)) << n;
            mn = std::min(mn, v);
            mx = std::max(mx, v);
        }
        EXPECT_EQ(mn, 0.0f) << n;
        EXPECT_LE(mx, 1.0f) << n;
        if (n > 2) {
            EXPECT_NEAR(mx, 1.0f, 1e-6) << n;
        }
    }
}

// Seeds x and -x name the same stream (the same seed twice: same_seed_test).
TEST_F(Generate, NegatedSeedSameField) {
    const std::vector<float> a = run(32, 5);
    const std::vector<float> c = run(32, -5);
    const std::vector<float> d = run(32, 6);
    EXPECT_EQ(0, std::memcmp(a.data(), c.data(), a.size() * sizeof(float)));
    EXPECT_NE(0, std::memcmp(a.data(), d.data(), a.size() * sizeof(float)));
}

TEST_F(Generate, ConsoleTextAndSeedRecord) {
    std::string out;
    run(16, 1234, &out);
    EXPECT_EQ(out,
              "-seed 1234\n"
              "Success allocating 16 x 16 result array (2056 bytes).\n"
              "filling random array...Real portion of freq. domain array:\n" +
                  out.substr(out.find("array:\n") + 7,
                             out.find("Calculating") - out.find("array:\n") - 7) +
                  "Calculating inverse FFT\n"
                  "rescaling....\n");
    EXPECT_EQ(found.seed, 1234);
}

TEST_F(Generate, PowerOneSkipsTheExponentStage) {
    // With power 1 the field is the rescaled transform: the exponent stage
    // would otherwise move interior values.
    s.power = 1.0;
    const std::vector<float> linear = run(16, 3);
    s.power = 1.0000001;
    const std::vector<float> bent = run(16, 3);
    EXPECT_NE(linear, bent);
    s.power = 1.0;
    EXPECT_EQ(run(16, 3), linear);
}

TEST_F(Generate, LimitKeepsNegativeSamplesNegativeThroughTheExponent) {
    // With -limit -1 1 the exponent works on signed values; with power 2 a
    // sign-dropping square would fold the field and move its minimum.
    s.limit = limits{-1.0, 1.0};
    s.power = 2.0;
    const std::vector<float> signed_field = run(16, 8);
    s.limit.reset();
    const std::vector<float> plain = run(16, 8);
    EXPECT_NE(signed_field, plain);
    // The minimum of the signed run sits where the raw field was lowest,
    // which is also where the unsigned run is lowest (both monotone there).
    const auto min_at = [](const std::vector<float>& v) {
        return std::min_element(v.begin(), v.end()) - v.begin();
    };
    EXPECT_EQ(min_at(signed_field), min_at(plain));
}

TEST_F(Generate, ShiftsPlaceThePeak) {
    s.peak = peak_place{1.0f, 0.25f};
    const std::vector<float> f = run(16, 99);
    const long at = std::max_element(f.begin(), f.end()) - f.begin();
    const int px = static_cast<int>(at / 16);
    const int py = static_cast<int>(at % 16);
    EXPECT_EQ(found.peak_x, px);
    EXPECT_EQ(found.peak_y, py);
    EXPECT_EQ(found.shift_x, px - 16);
    EXPECT_EQ(found.shift_y, py - 4);
}

TEST_F(Generate, WithoutAPeakPlaceNothingIsShifted) {
    const std::vector<float> f = run(16, 99);
    const long at = std::max_element(f.begin(), f.end()) - f.begin();
    EXPECT_EQ(found.peak_x, static_cast<int>(at / 16));
    EXPECT_EQ(found.shift_x, 0);
    EXPECT_EQ(found.shift_y, 0);
}

TEST_F(Generate, ExponentPastSinglePrecisionStopsInsteadOfWritingNaN) {
    // 1e10 to the fifth is far past the largest float: the field would turn
    // to infinity and then NaN in the next rescale.
    s.limit = limits{0.0, 1e10};
    s.power = 5.0;
    s.mesh_size = 16;
    s.seed = 8;
    field_mesh m;
    result<generated> g = run_generate(s, m);
    ASSERT_FALSE(g.ok());
    EXPECT_EQ(
        g.err().text(),
        "The exponent stage overflows single precision: choose a smaller -limit or -power.\n");
    EXPECT_EQ(g.err().parts[0].to, stream::out);
    // A limit the exponent keeps finite goes through.
    s.limit = limits{0.0, 1e7};
    for (float v : run(16, 8)) ASSERT_TRUE(std::isfinite(v));
}

}  // namespace
