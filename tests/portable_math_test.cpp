// The portable math functions: every variant this CPU runs gives the bits of
// the scalar one on the same inputs, at every position of a batch, and the
// values are the functions they are named for.
#include "core/portable_math.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

using namespace hevrit;

namespace {

std::uint64_t bits_of(double v) {
    std::uint64_t b = 0;
    std::memcpy(&b, &v, sizeof b);
    return b;
}

// Equal bit patterns, or both not a number (payloads are not promised).
bool same_bits(double a, double b) {
    if (std::isnan(a) || std::isnan(b)) return std::isnan(a) && std::isnan(b);
    return bits_of(a) == bits_of(b);
}

constexpr double inf = std::numeric_limits<double>::infinity();
constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double tiny = std::numeric_limits<double>::denorm_min();

// The arguments the program gives each function, plus the edges. The count
// is odd so every variant's last vector is a partial one.
std::vector<double> uniform(std::mt19937_64& gen, double lo, double hi, std::size_t count) {
    std::vector<double> v(count);
    for (double& x : v) x = lo + (hi - lo) * std::generate_canonical<double, 64>(gen);
    return v;
}

struct pow_case {
    const char* name;
    std::vector<double> x;
    double y;
};

std::vector<pow_case> pow_cases() {
    std::mt19937_64 gen(20261224);
    std::vector<double> radii;  // squared radii of the band fill: integers up to 2 * 8192^2
    for (std::size_t k = 0; k < 4001; ++k)
        radii.push_back(std::floor(std::ldexp(std::generate_canonical<double, 64>(gen), 27)) + 1.0);
    const std::vector<double> edges = {0.0, -0.0, 1.0, tiny, 1e-300, 0.5, 2.0, 1e300, inf, nan};
    std::vector<pow_case> cases;
    for (double e : {-2.0, -1.6, -1.25, -1.0, -0.55, -0.5}) cases.push_back({"band law", radii, e});
    // The exponent stage: magnitudes of a rescaled field, any power > 0.
    const std::vector<double> field = uniform(gen, 0.0, 1.0, 4001);
    const std::vector<double> limits = uniform(gen, 0.0, 1e5, 4001);
    for (double p : {0.1, 0.7, 1.2, 2.5, 7.0, 33.3}) {
        cases.push_back({"field", field, p});
        cases.push_back({"wide limits", limits, p});
        cases.push_back({"edges", edges, p});
    }
    // An order filter below a corner of 0 raises negative bases to whole
    // orders; the sign must follow the order's parity.
    const std::vector<double> negative = uniform(gen, -40.0, 0.0, 401);
    for (double order : {1.0, 2.0, 3.0, 8.0, -3.0})
        cases.push_back({"negative base", negative, order});
    return cases;
}

std::vector<std::vector<double>> exp_cases() {
    std::mt19937_64 gen(7);
    return {
        uniform(gen, -60.0, 0.0, 4001),  // the crater profiles' Gaussians
        uniform(gen, -745.0, 709.0, 2001),
        {0.0, -0.0, 1.0, -1.0, 709.78, 710.0, -745.2, -746.0, inf, -inf, nan},
    };
}

std::vector<std::vector<double>> sincos_cases() {
    std::mt19937_64 gen(11);
    return {
        uniform(gen, 0.0, 6.283185307179586, 4001),  // the band fill's phases
        uniform(gen, -1e6, 1e6, 2001),
        {0.0, -0.0, 1e-300, 3.141592653589793, 1e15, -1e15, inf, nan},
    };
}

}  // namespace

TEST(PortableMath, EveryVariantGivesTheScalarBits) {
    for (const math_variant& v : math_variants()) {
        if (!v.available()) continue;
        SCOPED_TRACE(v.name);
        for (const pow_case& c : pow_cases()) {
            std::vector<double> out(c.x.size());
            v.pow_each(c.x.data(), c.y, out.data(), out.size());
            for (std::size_t k = 0; k < out.size(); ++k)
                ASSERT_TRUE(same_bits(out[k], portable_pow(c.x[k], c.y)))
                    << "pow " << c.name << " " << c.x[k] << "^" << c.y;
        }
        for (const std::vector<double>& x : exp_cases()) {
            std::vector<double> out(x.size());
            v.exp_each(x.data(), out.data(), out.size());
            for (std::size_t k = 0; k < out.size(); ++k)
                ASSERT_TRUE(same_bits(out[k], portable_exp(x[k]))) << "exp " << x[k];
        }
        for (const std::vector<double>& x : sincos_cases()) {
            std::vector<double> s(x.size());
            std::vector<double> c(x.size());
            v.sincos_each(x.data(), s.data(), c.data(), x.size());
            for (std::size_t k = 0; k < x.size(); ++k) {
                double ss = 0.0;
                double cc = 0.0;
                portable_sincos(x[k], ss, cc);
                ASSERT_TRUE(same_bits(s[k], ss) && same_bits(c[k], cc)) << "sincos " << x[k];
            }
        }
    }
}

TEST(PortableMath, BatchesOfEveryLengthMatchValueByValue) {
    // Short batches end inside the first vector; the values before count
    // must be the only ones written.
    const std::vector<double> x = {3.5,  0.25,  17.0, 1e-3, 2.0, 9.75, 0.5,  123.0, 5.0,
                                   7.25, 0.125, 64.0, 1.5,  2.5, 3.0,  11.0, 0.75};
    for (const math_variant& v : math_variants()) {
        if (!v.available()) continue;
        for (std::size_t count = 0; count <= x.size(); ++count) {
            std::vector<double> p(x.size() + 1, -7.0);
            std::vector<double> e(x.size() + 1, -7.0);
            std::vector<double> s(x.size() + 1, -7.0);
            std::vector<double> c(x.size() + 1, -7.0);
            v.pow_each(x.data(), -1.3, p.data(), count);
            v.exp_each(x.data(), e.data(), count);
            v.sincos_each(x.data(), s.data(), c.data(), count);
            for (std::size_t k = 0; k < count; ++k) {
                double ss = 0.0;
                double cc = 0.0;
                portable_sincos(x[k], ss, cc);
                EXPECT_TRUE(same_bits(p[k], portable_pow(x[k], -1.3))) << v.name << " " << count;
                EXPECT_TRUE(same_bits(e[k], portable_exp(x[k]))) << v.name << " " << count;
                EXPECT_TRUE(same_bits(s[k], ss) && same_bits(c[k], cc)) << v.name << " " << count;
            }
            for (const std::vector<double>* out : {&p, &e, &s, &c})
                for (std::size_t k = count; k < out->size(); ++k)
                    EXPECT_EQ((*out)[k], -7.0) << v.name << " wrote past " << count;
        }
    }
}

TEST(PortableMath, ValuesAreTheNamedFunctions) {
    // Within one unit in the last place of the C library's results, and the
    // same special values.
    auto close = [](double got, double want) {
        if (std::isnan(want) || std::isinf(want) || want == 0.0) return same_bits(got, want);
        return std::fabs(got - want) <=
               2.0 * std::fabs(want) * std::numeric_limits<double>::epsilon();
    };
    for (const pow_case& c : pow_cases())
        for (double x : c.x)
            EXPECT_TRUE(close(portable_pow(x, c.y), std::pow(x, c.y))) << x << "^" << c.y;
    for (const std::vector<double>& xs : exp_cases())
        for (double x : xs) EXPECT_TRUE(close(portable_exp(x), std::exp(x))) << "exp " << x;
    for (const std::vector<double>& xs : sincos_cases())
        for (double x : xs) {
            double s = 0.0;
            double c = 0.0;
            portable_sincos(x, s, c);
            if (!std::isfinite(x)) {
                EXPECT_TRUE(std::isnan(s) && std::isnan(c)) << x;
                continue;
            }
            if (std::fabs(x) > 1e6) continue;  // far arguments test the reduction alone
            // Absolute closeness: near a zero of sin or cos the relative error of
            // either library is large without meaning anything.
            EXPECT_NEAR(s, std::sin(x), 4e-16 * (1.0 + std::fabs(x))) << "sin " << x;
            EXPECT_NEAR(c, std::cos(x), 4e-16 * (1.0 + std::fabs(x))) << "cos " << x;
        }
}

TEST(PortableMath, TheWidestAvailableVariantIsInUse) {
    const math_variant* widest = nullptr;
    for (const math_variant& v : math_variants())
        if (v.available()) widest = &v;
    ASSERT_NE(widest, nullptr);
    EXPECT_EQ(std::string(math_in_use().name), widest->name);
    EXPECT_STREQ(math_variants()[0].name, "purec");
}
