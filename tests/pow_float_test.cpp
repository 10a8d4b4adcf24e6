// The floats of powers without most of the exact powers: pow_float_each
// gives the float of pow_each's result bit for bit, also for arguments whose
// power lies next to a rounding boundary, and the rough power it starts from
// keeps the error bound its choice relies on, in every variant.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "core/portable_math.h"

using namespace hevrit;

namespace {

std::uint32_t bits_of(float v) {
    std::uint32_t b = 0;
    std::memcpy(&b, &v, sizeof b);
    return b;
}

float float_of_bits(std::uint32_t b) {
    float v = 0.0f;
    std::memcpy(&v, &b, sizeof v);
    return v;
}

// Magnitudes as the exponent stage gives them: every 613th float from the
// smallest subnormal to 1, some above 1, the edges, and arguments whose
// power lies within a few double ulps of the midpoint between two floats,
// where the rough power alone cannot tell which way the float rounds.
std::vector<double> arguments(double y) {
    std::vector<double> x;
    for (std::uint32_t b = 1; b <= bits_of(1.0f); b += 613)
        x.push_back(static_cast<double>(float_of_bits(b)));
    for (std::uint32_t b = bits_of(1.0f); b < bits_of(3e38f); b += 1u << 19)
        x.push_back(static_cast<double>(float_of_bits(b)));
    for (double e :
         {0.0, 1.0, 0.5, 2.0, 1e-300, 1e300, std::numeric_limits<double>::infinity(),
          std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::denorm_min()})
        x.push_back(e);
    std::mt19937 gen(26);
    std::uniform_int_distribution<std::uint32_t> pick(bits_of(1e-30f), bits_of(1.0f));
    for (int k = 0; k < 20000; ++k) {
        const double lo = static_cast<double>(float_of_bits(pick(gen)));
        const double mid =
            0.5 * (lo + static_cast<double>(std::nextafter(static_cast<float>(lo), 2.0f)));
        x.push_back(std::pow(mid, 1.0 / y));
    }
    return x;
}

}  // namespace

TEST(PowFloat, FloatsAreThoseOfTheExactPowers) {
    for (double y : {0.1, 0.7, 1.2, 2.5, 7.0, 33.3}) {
        const std::vector<double> x = arguments(y);
        std::vector<double> exact(x.size());
        std::vector<float> got(x.size(), -7.0f);
        pow_each(x.data(), y, exact.data(), x.size());
        pow_float_each(x.data(), y, got.data(), x.size());
        std::size_t wrong = 0;
        for (std::size_t k = 0; k < x.size(); ++k) {
            const auto want = static_cast<float>(exact[k]);
            if (std::isnan(want) ? !std::isnan(got[k]) : bits_of(got[k]) != bits_of(want)) {
                if (wrong++ < 5)
                    ADD_FAILURE() << x[k] << "^" << y << ": " << got[k] << " against " << want;
            }
        }
        EXPECT_EQ(wrong, 0u) << "power " << y;
    }
}

TEST(PowFloat, ShortBatchesWriteOnlyTheirOwnValues) {
    const std::vector<double> x = {0.3, 0.25, 0.9, 1e-3, 1.0, 0.75, 0.5};
    for (std::size_t count = 0; count <= x.size(); ++count) {
        std::vector<float> out(x.size(), -7.0f);
        pow_float_each(x.data(), 1.2, out.data(), count);
        for (std::size_t k = 0; k < x.size(); ++k) {
            if (k < count)
                EXPECT_EQ(out[k], static_cast<float>(portable_pow(x[k], 1.2))) << count;
            else
                EXPECT_EQ(out[k], -7.0f) << "wrote past " << count;
        }
    }
}

TEST(PowFloat, RoughPowersKeepTheirErrorBound) {
    // Within 1e-12 of the exact power wherever |y ln x| <= 693, a
    // hundredth of the margin pow_float_each keeps, in every variant.
    std::mt19937_64 gen(1226);
    std::uniform_real_distribution<double> exponent(-149.0, 128.0);
    std::vector<double> x(4001);
    for (double& v : x) v = std::exp2(exponent(gen));
    for (const math_variant& v : math_variants()) {
        if (!v.available()) continue;
        for (double y : {-6.5, -1.25, 0.1, 1.2, 3.0, 6.5}) {
            std::vector<double> rough(x.size());
            v.rough_pow_each(x.data(), y, rough.data(), x.size());
            for (std::size_t k = 0; k < x.size(); ++k) {
                const long double lx = x[k];
                if (std::fabs(y * std::log(x[k])) > 693.0) continue;
                const long double want = std::pow(lx, static_cast<long double>(y));
                const long double err = std::fabs((rough[k] - want) / want);
                ASSERT_LE(static_cast<double>(err), 1e-12)
                    << v.name << " " << x[k] << "^" << y << " = " << rough[k];
            }
        }
    }
}
