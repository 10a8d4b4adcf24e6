// The spectral filters: their gain values, which samples each pass reaches
// for even and odd meshes, the squared self-partners, the zeroed imaginary
// parts, combined filters and the progress text.
#include "synthesis/filters.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "synthesis/mesh.h"
#include "test_support.h"

using namespace hevrit;

namespace {

// A spectrum of ones, real and imaginary, so that each stored value
// afterwards shows the factor it was multiplied by.
field_mesh ones(int n) {
    field_mesh m;
    EXPECT_TRUE(m.allocate(n));
    std::fill(m.block(), m.block() + static_cast<std::size_t>(n) * m.row_floats(), 1.0f);
    return m;
}

void filter_quietly(field_mesh& m, int n, double freq, double shape, int kind) {
    recording_sink quiet;
    EXPECT_FALSE(filter_spectrum(m, n, freq, shape, kind, quiet));
}

// The normaliser of a 128 mesh: 1 / distance from (0, 0) to (64, 64).
const double inv128 = 1.0 / 90.50966799187809;

// The gains in their closed forms, an oracle independent of how the code
// writes them.
double gain_of(double r, double freq, double shape, int kind) {
    double h = 0.0;
    if (kind == filter_band_pass || kind == filter_band_reject)
        h = 1.0 / (1.0 + shape * shape * (r - freq) * (r - freq));
    else
        h = 1.0 / (1.0 + std::pow(r / freq, shape));
    return kind < 0 ? 1.0 - h : h;
}

bool near(double got, double want, double tol) {
    return std::fabs(got - want) <= tol * std::max(1.0, std::fabs(want));
}

struct gain_case {
    const char* what;
    int n;
    int kind;
    double freq;
    double shape;
    int a, b;       // the sample looked at
    double factor;  // what its real part of 1 becomes
    double tol;     // 0: exact
};

TEST(FilterGains, MatchTheValuesOfTheFilterLaws) {
    const double bp_f = 5.0 * (1.0 / std::sqrt(8192.0));  // r of (3, 4) at N = 128
    const double bp_q = 1.0 / bp_f;                       // so (6, 8) lies 1/Q away
    const double zero_h = 1.0 / (1.0 + (3.0 * 0.2) * (3.0 * 0.2));
    const gain_case cases[] = {
        {"normaliser: (1, 0) has r = 1/90.51", 128, filter_low_pass, inv128, 1.0, 1, 0, 0.5, 1e-12},
        {"normaliser: (0, 1) likewise", 128, filter_low_pass, inv128, 1.0, 0, 1, 0.5, 1e-12},
        {"(64, 64) has r = 1 and is its own partner", 128, filter_low_pass, 1.0, 3.0, 64, 64, 0.25,
         1e-12},
        {"(64, 0) has r = 0.7071 and is its own partner", 128, filter_low_pass, 0.7071067811865476,
         2.0, 64, 0, 0.25, 1e-7},
        {"band-pass is 1 at r = freq", 128, filter_band_pass, bp_f, bp_q, 3, 4, 1.0, 0.0},
        {"band-pass is 1/2 at 1/Q from freq", 128, filter_band_pass, bp_f, bp_q, 6, 8, 0.5, 1e-6},
        {"band-reject is 0 at r = freq", 128, filter_band_reject, bp_f, bp_q, 3, 4, 0.0, 0.0},
        {"band-reject is 1/2 at 1/Q from freq", 128, filter_band_reject, bp_f, bp_q, 6, 8, 0.5,
         1e-6},
        {"low-pass is 1/2 at r = freq", 128, filter_low_pass, 3.0 * inv128, 4.0, 3, 0, 0.5, 1e-7},
        {"high-pass is 1/2 at r = freq", 128, filter_high_pass, 3.0 * inv128, 4.0, 0, 3, 0.5, 1e-7},
        {"band-pass at (0, 0), applied twice", 16, filter_band_pass, 0.2, 3.0, 0, 0,
         zero_h * zero_h, 1e-7},
        {"low-pass leaves (0, 0)", 16, filter_low_pass, 0.2, 3.0, 0, 0, 1.0, 0.0},
        {"high-pass clears (0, 0)", 16, filter_high_pass, 0.2, 3.0, 0, 0, 0.0, 0.0},
        // A frequency of exactly 0 stands for -0.00001: with an odd order the
        // gain then comes out negative, not a small positive number.
        {"freq 0 becomes -0.00001", 128, filter_low_pass, 0.0, 1.0, 1, 0,
         1.0 / (1.0 - inv128 / 0.00001), 1e-6},
        {"freq -0 becomes -0.00001", 128, filter_low_pass, -0.0, 1.0, 1, 0,
         1.0 / (1.0 - inv128 / 0.00001), 1e-6},
        {"N = 1: the one sample, r = 0", 1, filter_band_pass, 0.5, 2.0, 0, 0,
         std::pow(1.0 / (1.0 + 1.0), 2.0), 1e-7},
    };
    for (const gain_case& c : cases) {
        SCOPED_TRACE(c.what);
        field_mesh m = ones(c.n);
        filter_quietly(m, c.n, c.freq, c.shape, c.kind);
        const double got = m.spectrum_at(c.a, c.b)[0];
        if (c.tol == 0.0)
            EXPECT_EQ(got, c.factor);
        else
            EXPECT_TRUE(near(got, c.factor, c.tol)) << got << " vs " << c.factor;
    }
}

// The offset a pass gives sample index a: a itself up to N/2, else N - a.
int wrapped(int a, int n) {
    return a <= n / 2 ? a : n - a;
}

// For odd N the passes miss the samples beside the middle row and column.
std::set<std::pair<int, int>> unreached(int n) {
    std::set<std::pair<int, int>> s;
    if (n % 2 == 0) return s;
    const int h = n / 2;
    for (int a = 1; a <= h; ++a) s.insert({a, h + 1});
    for (int b = h + 1; b <= n - 1; ++b) s.insert({h, b});
    for (int b = 1; b <= h; ++b) s.insert({h + 1, b});
    for (int a = h + 1; a <= n - 1; ++a) s.insert({a, h});
    return s;
}

TEST(FilterPasses, EverySampleGetsTheGainOfItsWrappedOffsets) {
    const int kinds[] = {filter_band_pass, filter_band_reject, filter_low_pass, filter_high_pass};
    for (int n : {1, 2, 3, 5, 8, 9, 16}) {
        for (int kind : kinds) {
            SCOPED_TRACE("N = " + std::to_string(n) + ", kind " + std::to_string(kind));
            const double freq = 0.37;
            const double shape = 2.5;
            field_mesh m = ones(n);
            filter_quietly(m, n, freq, shape, kind);

            const std::set<std::pair<int, int>> missed = unreached(n);
            const int h = n / 2;
            const double inv = 1.0 / std::sqrt(static_cast<double>(2 * ((n * n) / 4)));
            for (int a = 0; a < n; ++a) {
                for (int b = 0; 2 * b <= n; ++b) {
                    const float* v = m.spectrum_at(a, b);
                    const bool zeroed =
                        (a == h && b == 0) || (a == 0 && b == h) || (a == h && b == h);
                    if (missed.count({a, b})) {
                        EXPECT_EQ(v[0], 1.0f) << a << "," << b;
                        EXPECT_EQ(v[1], 1.0f) << a << "," << b;
                        EXPECT_FALSE(zeroed);
                        continue;
                    }
                    const int i = wrapped(a, n);
                    const int j = wrapped(b, n);
                    const double r = (i == 0 && j == 0) ? 0.0 : std::sqrt(i * i + j * j) * inv;
                    const double g = gain_of(r, freq, shape, kind);
                    const bool self = (a == 0 || 2 * a == n) && (b == 0 || 2 * b == n);
                    const double want = self ? g * g : g;
                    EXPECT_TRUE(near(v[0], want, 1e-6))
                        << a << "," << b << ": " << v[0] << " vs " << want;
                    if (zeroed)
                        EXPECT_EQ(v[1], 0.0f) << a << "," << b;
                    else
                        EXPECT_EQ(v[1], v[0]) << a << "," << b;
                }
            }
        }
    }
}

TEST(FilterPasses, OddMeshOfFiveLeavesExactlyTheSixKnownSamples) {
    field_mesh m = ones(5);
    filter_quietly(m, 5, 0.9, 3.0, filter_band_pass);
    std::set<std::pair<int, int>> kept;
    for (int a = 0; a < 5; ++a)
        for (int b = 0; b <= 2; ++b)
            if (m.spectrum_at(a, b)[0] == 1.0f) kept.insert({a, b});
    // The stored half of {1, 3}, {2, 3}, {2, 4}, {3, 1}, {3, 2}, {4, 2}.
    const std::set<std::pair<int, int>> want = {{3, 1}, {3, 2}, {4, 2}};
    EXPECT_EQ(kept, want);
}

TEST(FilterPasses, ImaginaryPartsAreZeroedEvenWhereTheGainIsOne) {
    const int n = 8;
    field_mesh m = ones(n);
    // A corner this high makes every gain exactly 1.
    filter_quietly(m, n, 1e300, 2.0, filter_low_pass);
    for (int a = 0; a < n; ++a) {
        for (int b = 0; 2 * b <= n; ++b) {
            const float* v = m.spectrum_at(a, b);
            EXPECT_EQ(v[0], 1.0f);
            const bool zeroed = (a == 4 && b == 0) || (a == 0 && b == 4) || (a == 4 && b == 4);
            EXPECT_EQ(v[1], zeroed ? 0.0f : 1.0f) << a << "," << b;
        }
    }
}

TEST(FilterPasses, CombinedFiltersMultiply) {
    const int n = 16;
    const double f = 0.3;
    const double q = 4.0;
    field_mesh m = ones(n);
    filter_quietly(m, n, f, q, filter_band_pass);
    filter_quietly(m, n, f, q, filter_band_reject);
    const double inv = 1.0 / std::sqrt(128.0);
    for (int a = 0; a < n; ++a) {
        for (int b = 0; 2 * b <= n; ++b) {
            const int i = wrapped(a, n);
            const int j = wrapped(b, n);
            const double r = (i == 0 && j == 0) ? 0.0 : std::sqrt(i * i + j * j) * inv;
            const double hb = gain_of(r, f, q, filter_band_pass);
            const bool self = (a == 0 || a == 8) && (b == 0 || b == 8);
            const double want = self ? hb * hb * (1 - hb) * (1 - hb) : hb * (1 - hb);
            EXPECT_TRUE(near(m.spectrum_at(a, b)[0], want, 1e-6)) << a << "," << b;
        }
    }
}

TEST(FilterProgress, EachCallPrintsItsTextAndADotWithoutALineBreak) {
    field_mesh m = ones(8);
    recording_sink cap;
    EXPECT_FALSE(filter_spectrum(m, 8, 0.2, 2.0, filter_low_pass, cap));
    EXPECT_FALSE(filter_spectrum(m, 8, 0.2, 2.0, filter_high_pass, cap));
    EXPECT_EQ(cap.out, "filtering array...filtering array...");
}

// An order filter with a negative corner and an odd order has a pole at
// r = -freq. At N = 2 the sample (1, 0) has r = 1/sqrt(2) exactly, so a
// corner of -1/sqrt(2) hits it: the run must end rather than write NaN.
TEST(Filter, APoleOfTheGainEndsTheRunWithAMessage) {
    const double freq = -(1.0 / std::sqrt(2.0));
    field_mesh m = ones(2);
    recording_sink progress;
    const status st = filter_spectrum(m, 2, freq, 1.0, filter_low_pass, progress);
    ASSERT_TRUE(st);
    EXPECT_EQ(st->text(),
              "\nFilter gain is not a finite number for these settings; choose another "
              "frequency or order.\n");
    EXPECT_EQ(st->parts[0].to, stream::out);
    EXPECT_EQ(progress.out, "filtering array..");
}

}  // namespace
