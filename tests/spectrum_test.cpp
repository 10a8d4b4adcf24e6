// The band-by-band spectrum: the printed spectrum of a known seed, the
// number of draws a band takes, the stored half against the whole spectrum
// the draw steps build, the raw field against that whole spectrum's
// transform, and the mesh it is made in.
#include "synthesis/spectrum.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <vector>

#include "core/pool.h"
#include "random/random_stream.h"
#include "synthesis/band_pair.h"
#include "synthesis/mesh.h"
#include "test_support.h"

using namespace hevrit;

namespace {

class Spectrum : public testing::Test {
   protected:
    settings s;
    random_stream rng = seeded(0);
    worker_pool pool{1};
    recording_sink progress;

    // The stream position after some work, named by the next draw.
    float next_draw() { return rng.next(); }

    status synthesise_n(field_mesh& mesh, int n) {
        s.mesh_size = n;
        return synthesise(s, mesh, rng, pool, progress);
    }
    void fill_band(field_mesh& mesh, int n, double h, double w) {
        add_band(mesh, n, h, w, rng, pool);
    }
};

// The whole spectrum X of the bands of s, as the draw steps build it, in
// double precision: every addend of every step at its target, with no
// imaginary part at (n/2, 0), (0, n/2) and (n/2, n/2). The draws are taken
// from rng in stream order, a loop row at a time.
std::vector<std::complex<double>> whole_spectrum(const settings& s, int n, random_stream& rng) {
    const auto un = static_cast<std::size_t>(n);
    std::vector<std::complex<double>> x(un * un);
    const int k_max = static_cast<int>(n / 2.0 - 0.5);
    const int h = n / 2;
    for (const hevrit::band& b : s.bands) {
        const double e = -((3.0 - b.dimension) + 1.0) / 2.0;
        for (int i = 0; i <= k_max; ++i) {
            std::vector<float> row(band_row_draws(static_cast<std::size_t>(i)));
            rng.fill(row.data(), row.size());
            band_pairs(n, e, b.weight, i, 0, i + 1, row.data(),
                       [&](int tx, int ty, double vr, double vi) {
                           if ((tx == h && (ty == 0 || ty == h)) || (tx == 0 && ty == h)) vi = 0.0;
                           x[static_cast<std::size_t>(tx) * un + static_cast<std::size_t>(ty)] +=
                               std::complex<double>(vr, vi);
                       });
        }
    }
    return x;
}

float draw_after(int seed, long count) {
    random_stream r = seeded(seed);
    for (long i = 0; i < count; ++i) r.next();
    return r.next();
}

TEST_F(Spectrum, SmallMeshPrintsItsSpectrumForSeedZero) {
    rng = seeded(0);
    field_mesh mesh;
    ASSERT_FALSE(synthesise_n(mesh, 4));
    EXPECT_EQ(progress.out,
              "Success allocating 4 x 4 result array (136 bytes).\n"
              "filling random array...Real portion of freq. domain array:\n"
              "0.0e+00 -4.6e-01 3.7e-02 -4.6e-01 \n"
              "1.8e-01 7.0e-02 -1.7e-01 1.2e-02 \n"
              "-1.3e-02 4.7e-01 1.4e-01 4.7e-01 \n"
              "1.8e-01 1.2e-02 -1.7e-01 7.0e-02 \n"
              "Calculating inverse FFT\n");
}

TEST_F(Spectrum, PrintStopsAtTwentyAndBandsShareOneLine) {
    struct print_case {
        int n;
        int n_dims;
        bool printed;
    };
    for (const print_case c :
         {print_case{19, 1, true}, print_case{20, 1, false}, print_case{8, 3, true}}) {
        s.bands.resize(1);
        for (int r = 1; r < c.n_dims; ++r) s.bands.push_back(hevrit::band{2.5, 0.5});
        rng = seeded(3);
        progress.out.clear();
        field_mesh mesh;
        ASSERT_FALSE(synthesise_n(mesh, c.n));
        const std::string out = progress.out;
        EXPECT_EQ(out.find("Real portion") != std::string::npos, c.printed) << c.n;
        std::string fills;
        for (int r = 0; r < c.n_dims; ++r) fills += "filling random array...";
        EXPECT_NE(out.find("\n" + fills + (c.printed ? "Real" : "Calc")), std::string::npos) << out;
        if (c.printed) {
            // One line per y, n values each.
            const std::size_t start = out.find("array:\n") + 7;
            const std::size_t end = out.find("Calculating");
            const std::string block = out.substr(start, end - start);
            EXPECT_EQ(std::count(block.begin(), block.end(), '\n'), c.n);
            EXPECT_EQ(std::count(block.begin(), block.end(), ' '), c.n * c.n);
        }
    }
}

TEST_F(Spectrum, EachBandTakesTwentyTMinusSixteenDraws) {
    for (int n : {1, 2, 5, 16, 128}) {
        const int k = static_cast<int>(n / 2.0 - 0.5);
        const long t = static_cast<long>(k + 1) * (k + 2) / 2;
        rng = seeded(11);
        field_mesh mesh;
        ASSERT_TRUE(mesh.allocate(n));
        fill_band(mesh, n, 0.85, 1.0);
        fill_band(mesh, n, 0.5, 0.0);  // a weight of 0 still draws
        const float next = next_draw();
        EXPECT_EQ(next, draw_after(11, 2 * (20 * t - 16))) << "n = " << n;
    }
}

TEST_F(Spectrum, ZeroWeightBandAddsNothing) {
    const int n = 9;
    field_mesh a;
    field_mesh b;
    ASSERT_TRUE(a.allocate(n));
    ASSERT_TRUE(b.allocate(n));
    rng = seeded(4);
    fill_band(a, n, 0.85, 1.0);
    rng = seeded(4);
    fill_band(b, n, 0.85, 1.0);
    fill_band(b, n, 0.3, 0.0);
    const std::size_t floats = static_cast<std::size_t>(n) * a.row_floats();
    EXPECT_TRUE(std::equal(a.block(), a.block() + floats, b.block()));
}

// The mesh stores the Hermitian part H(x, y) = (X(x, y) + conj(X(-x, -y))) / 2
// of the whole spectrum on its half y <= n/2: within the rounding of its
// float sums, for even and odd sizes and several bands.
TEST_F(Spectrum, StoredHalfIsTheHermitianPartOfTheWholeSpectrum) {
    s.bands.push_back(hevrit::band{1.5, 0.7});
    for (int n : {1, 2, 6, 7, 16, 17}) {
        rng = seeded(21);
        field_mesh mesh;
        ASSERT_TRUE(mesh.allocate(n));
        for (const hevrit::band& b : s.bands) fill_band(mesh, n, 3.0 - b.dimension, b.weight);
        random_stream again = seeded(21);
        const std::vector<std::complex<double>> x = whole_spectrum(s, n, again);
        const auto un = static_cast<std::size_t>(n);
        double largest = 0.0;
        for (const auto& v : x) largest = std::max(largest, std::abs(v));
        for (std::size_t a = 0; a < un; ++a)
            for (std::size_t b = 0; 2 * b <= un; ++b) {
                const std::size_t am = (un - a) % un;
                const std::size_t bm = (un - b) % un;
                const std::complex<double> want =
                    (x[a * un + b] + std::conj(x[am * un + bm])) / 2.0;
                const float* got = mesh.spectrum_at(static_cast<int>(a), static_cast<int>(b));
                EXPECT_NEAR(got[0], want.real(), 1e-6 * largest) << n << ": " << a << "," << b;
                EXPECT_NEAR(got[1], want.imag(), 1e-6 * largest) << n << ": " << a << "," << b;
            }
        // The values that are their own conjugates are real.
        const int h = n / 2;
        EXPECT_EQ(mesh.spectrum_at(0, 0)[1], 0.0f) << n;
        if (n % 2 == 0) {
            for (const auto& [a, b] : {std::pair{h, 0}, {0, h}, {h, h}})
                EXPECT_EQ(mesh.spectrum_at(a, b)[1], 0.0f) << n << ": " << a << "," << b;
        }
    }
}

TEST_F(Spectrum, TinyMeshesAreAllZeroAndTakeFourDraws) {
    for (int n : {1, 2}) {
        rng = seeded(9);
        field_mesh mesh;
        ASSERT_FALSE(synthesise_n(mesh, n));
        const float next = next_draw();
        EXPECT_EQ(next, draw_after(9, 4));
        for (std::size_t k = 0; k < static_cast<std::size_t>(n * n); ++k)
            EXPECT_EQ(mesh.height(k), 0.0f);
    }
}

TEST_F(Spectrum, TransformedFieldSumsToZero) {
    const int n = 64;
    rng = seeded(5);
    field_mesh mesh;
    ASSERT_FALSE(synthesise_n(mesh, n));
    double sum = 0.0;
    double abs_sum = 0.0;
    for (std::size_t k = 0; k < static_cast<std::size_t>(n * n); ++k) {
        sum += mesh.height(k);
        abs_sum += std::fabs(mesh.height(k));
    }
    EXPECT_GT(abs_sum, 1.0);
    EXPECT_NEAR(sum, 0.0, 1e-4 * abs_sum);
}

TEST(Mesh, SizesInSixtyFourBits) {
    EXPECT_EQ(mesh_printed_bytes(128), 131080u);
    std::uint64_t block = 0;
    ASSERT_TRUE(mesh_block_bytes(128, block));
    EXPECT_EQ(block, 128u * 130u * 4u);
    ASSERT_TRUE(mesh_block_bytes(65536, block));
    EXPECT_EQ(block, 65536ull * 65538ull * 4ull);
    ASSERT_TRUE(mesh_block_bytes(5, block));
    EXPECT_EQ(block, 5u * 6u * 4u);
    EXPECT_EQ(mesh_printed_bytes(2147483647), 18446744039349813264ull);
}

// The raw field is the real part of the forward two-dimensional DFT of the
// whole spectrum the draw steps build: against that definition summed in
// double precision, separably, it must agree within single-precision
// noise, for even and odd sizes.
TEST_F(Spectrum, RawFieldIsTheRealPartOfTheWholeSpectrumsTransform) {
    for (const int n : {16, 33, 64}) {
        field_mesh field;
        rng = seeded(7);
        ASSERT_FALSE(synthesise_n(field, n));
        random_stream again = seeded(7);
        const std::vector<std::complex<double>> x = whole_spectrum(s, n, again);

        const auto un = static_cast<std::size_t>(n);
        const double pi = std::acos(-1.0);
        std::vector<std::complex<double>> along_y(un * un);
        for (std::size_t a = 0; a < un; ++a)
            for (std::size_t v = 0; v < un; ++v) {
                std::complex<double> sum = 0.0;
                for (std::size_t y = 0; y < un; ++y) {
                    const double ang = -2.0 * pi * static_cast<double>((v * y) % un) / n;
                    sum += x[a * un + y] * std::polar(1.0, ang);
                }
                along_y[a * un + v] = sum;
            }
        double worst = 0.0;
        double largest = 0.0;
        for (std::size_t u = 0; u < un; ++u)
            for (std::size_t v = 0; v < un; ++v) {
                std::complex<double> sum = 0.0;
                for (std::size_t a = 0; a < un; ++a) {
                    const double ang = -2.0 * pi * static_cast<double>((u * a) % un) / n;
                    sum += along_y[a * un + v] * std::polar(1.0, ang);
                }
                const double got = field.height(u * un + v);
                worst = std::max(worst, std::fabs(got - sum.real()));
                largest = std::max(largest, std::fabs(sum.real()));
            }
        EXPECT_GT(largest, 0.0) << n;
        EXPECT_LT(worst, 1e-6 * largest) << n;
    }
}

TEST_F(Spectrum, AllocationFailureIsReported) {
    field_mesh mesh;
    const status st = synthesise_n(mesh, 2147483647);
    ASSERT_TRUE(st);
    EXPECT_EQ(
        st->text(),
        "Cannot allocate 2147483647 x 2147483647 result array (18446744039349813264 bytes).\n");
    EXPECT_EQ(st->parts[0].to, stream::err);
    EXPECT_EQ(progress.out, "");
}

}  // namespace
