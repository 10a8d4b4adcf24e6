// The band-by-band spectrum: the printed spectrum of a known seed, the
// number of draws a band takes, the point symmetry the draw steps promise,
// and the mesh it is made in.
#include "synthesis/spectrum.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <vector>

#include "core/pool.h"
#include "random/random_stream.h"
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

    status synthesise_n(complex_mesh& mesh, int n) {
        s.mesh_size = n;
        return synthesise(s, mesh, rng, pool, progress);
    }
    void fill_band(complex_mesh& mesh, int n, double h, double w) {
        add_band(mesh, n, h, w, rng, pool, progress);
    }
};

float draw_after(int seed, long count) {
    random_stream r = seeded(seed);
    for (long i = 0; i < count; ++i) r.next();
    return r.next();
}

TEST_F(Spectrum, SmallMeshPrintsItsSpectrumForSeedZero) {
    rng = seeded(0);
    complex_mesh mesh;
    ASSERT_FALSE(synthesise_n(mesh, 4));
    EXPECT_EQ(progress.out,
              "Success allocating 4 x 4 result array (136 bytes).\n"
              "filling random array...Real portion of freq. domain array:\n"
              "0.0e+00 -9.3e-01 3.7e-02 0.0e+00 \n"
              "3.5e-01 1.4e-01 5.9e-01 -1.3e-02 \n"
              "-1.3e-02 5.9e-01 1.4e-01 3.5e-01 \n"
              "0.0e+00 3.7e-02 -9.3e-01 0.0e+00 \n"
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
        complex_mesh mesh;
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
        complex_mesh mesh;
        ASSERT_TRUE(mesh.allocate(n));
        fill_band(mesh, n, 0.85, 1.0);
        fill_band(mesh, n, 0.5, 0.0);  // a weight of 0 still draws
        const float next = next_draw();
        EXPECT_EQ(next, draw_after(11, 2 * (20 * t - 16))) << "n = " << n;
    }
}

TEST_F(Spectrum, ZeroWeightBandAddsNothing) {
    const int n = 9;
    complex_mesh a;
    complex_mesh b;
    ASSERT_TRUE(a.allocate(n));
    ASSERT_TRUE(b.allocate(n));
    rng = seeded(4);
    fill_band(a, n, 0.85, 1.0);
    rng = seeded(4);
    fill_band(b, n, 0.85, 1.0);
    fill_band(b, n, 0.3, 0.0);
    for (std::size_t k = 0; k < static_cast<std::size_t>(n * n); ++k) {
        EXPECT_EQ(a.re(k), b.re(k));
        EXPECT_EQ(a.im(k), b.im(k));
    }
}

TEST_F(Spectrum, BandsArePointSymmetricWithFixedZeros) {
    for (int n : {6, 7, 16, 17}) {
        rng = seeded(21);
        complex_mesh mesh;
        ASSERT_TRUE(mesh.allocate(n));
        fill_band(mesh, n, 0.85, 1.0);
        fill_band(mesh, n, 1.5, 0.7);
        const int h = n / 2;
        auto zeroed_im = [&](int x, int y) {
            for (const auto& [zx, zy] : {std::pair{h, 0}, {0, h}, {h, h}})
                if ((x == zx && y == zy) || (x == n - 1 - zx && y == n - 1 - zy)) return true;
            return false;
        };
        for (int x = 0; x < n; ++x)
            for (int y = 0; y < n; ++y) {
                const std::size_t k = mesh.at(x, y);
                const std::size_t m = mesh.at(n - 1 - x, n - 1 - y);
                EXPECT_EQ(mesh.re(k), mesh.re(m)) << n << ": " << x << "," << y;
                if (!zeroed_im(x, y)) {
                    EXPECT_EQ(mesh.im(k), mesh.im(m)) << x << "," << y;
                }
            }
        for (const auto& [x, y] : {std::pair{n - 1, n - 1}, {0, 0}, {0, n - 1}, {n - 1, 0}}) {
            EXPECT_EQ(mesh.re(mesh.at(x, y)), 0.0f) << n << ": " << x << "," << y;
            EXPECT_EQ(mesh.im(mesh.at(x, y)), 0.0f);
        }
        for (const auto& [x, y] : {std::pair{h, 0}, {0, h}, {h, h}})
            EXPECT_EQ(mesh.im(mesh.at(x, y)), 0.0f);
    }
}

TEST_F(Spectrum, TinyMeshesAreAllZeroAndTakeFourDraws) {
    for (int n : {1, 2}) {
        rng = seeded(9);
        complex_mesh mesh;
        ASSERT_FALSE(synthesise_n(mesh, n));
        const float next = next_draw();
        EXPECT_EQ(next, draw_after(9, 4));
        for (std::size_t k = 0; k < static_cast<std::size_t>(n * n); ++k) {
            EXPECT_EQ(mesh.re(k), 0.0f);
            EXPECT_EQ(mesh.im(k), 0.0f);
        }
    }
}

TEST_F(Spectrum, TransformedFieldSumsToZero) {
    const int n = 64;
    rng = seeded(5);
    complex_mesh mesh;
    ASSERT_FALSE(synthesise_n(mesh, n));
    double sum = 0.0;
    double abs_sum = 0.0;
    for (std::size_t k = 0; k < static_cast<std::size_t>(n * n); ++k) {
        sum += mesh.re(k);
        abs_sum += std::fabs(mesh.re(k));
    }
    EXPECT_GT(abs_sum, 1.0);
    EXPECT_NEAR(sum, 0.0, 1e-4 * abs_sum);
}

TEST(Mesh, SizesInSixtyFourBits) {
    EXPECT_EQ(mesh_printed_bytes(128), 131080u);
    std::uint64_t block = 0;
    ASSERT_TRUE(mesh_block_bytes(128, block));
    EXPECT_EQ(block, 139392u);
    ASSERT_TRUE(mesh_block_bytes(65536, block));
    EXPECT_EQ(block, 65540ull * 65540ull * 8ull);
    EXPECT_EQ(mesh_printed_bytes(2147483647), 18446744039349813264ull);
}

// The raw field is the real part of the forward two-dimensional DFT of the
// spectrum: against that definition summed in double precision, separably,
// it must agree within single-precision noise, for even and odd sizes.
TEST_F(Spectrum, RawFieldIsTheRealPartOfTheSpectrumsTransform) {
    for (const int n : {16, 33, 64}) {
        complex_mesh field;
        rng = seeded(7);
        ASSERT_FALSE(synthesise_n(field, n));
        complex_mesh spectrum;
        ASSERT_TRUE(spectrum.allocate(n));
        rng = seeded(7);
        for (const hevrit::band& b : s.bands) fill_band(spectrum, n, 3.0 - b.dimension, b.weight);

        const auto un = static_cast<std::size_t>(n);
        const double pi = std::acos(-1.0);
        std::vector<std::complex<double>> along_y(un * un);
        for (std::size_t x = 0; x < un; ++x)
            for (std::size_t v = 0; v < un; ++v) {
                std::complex<double> sum = 0.0;
                for (std::size_t y = 0; y < un; ++y) {
                    const std::size_t k = x * un + y;
                    const double ang = -2.0 * pi * static_cast<double>((v * y) % un) / n;
                    sum +=
                        std::complex<double>(spectrum.re(k), spectrum.im(k)) * std::polar(1.0, ang);
                }
                along_y[x * un + v] = sum;
            }
        double worst = 0.0;
        double largest = 0.0;
        for (std::size_t u = 0; u < un; ++u)
            for (std::size_t v = 0; v < un; ++v) {
                std::complex<double> sum = 0.0;
                for (std::size_t x = 0; x < un; ++x) {
                    const double ang = -2.0 * pi * static_cast<double>((u * x) % un) / n;
                    sum += along_y[x * un + v] * std::polar(1.0, ang);
                }
                const double got = field.re(u * un + v);
                worst = std::max(worst, std::fabs(got - sum.real()));
                largest = std::max(largest, std::fabs(sum.real()));
            }
        EXPECT_GT(largest, 0.0) << n;
        EXPECT_LT(worst, 1e-6 * largest) << n;
    }
}

TEST_F(Spectrum, AllocationFailureIsReported) {
    complex_mesh mesh;
    const status st = synthesise_n(mesh, 2147483647);
    ASSERT_TRUE(st);
    EXPECT_EQ(
        st->text(),
        "Cannot allocate 2147483647 x 2147483647 result array (18446744039349813264 bytes).\n");
    EXPECT_EQ(st->parts[0].to, stream::err);
    EXPECT_EQ(progress.out, "");
}

}  // namespace
