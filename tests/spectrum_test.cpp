// The band-by-band spectrum and its transform: the printed spectrum of a
// known seed, the number of draws a band takes, the point symmetry the draw
// steps promise, and the transform against a direct sum.
#include "synthesis/spectrum.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <vector>

#include "random/gauss.h"
#include "random/ranmar.h"
#include "run/params.h"
#include "synthesis/mesh.h"
#include "synthesis/transform.h"

namespace {

class Spectrum : public testing::Test {
   protected:
    void SetUp() override {
        reset_params();
        apply_default_params();
    }
};

// The stream position after some work, named by the next draw.
float next_draw() {
    return ran1();
}

float draw_after(int seed, long count) {
    init_gauss(seed);
    for (long i = 0; i < count; ++i) ran1();
    return ran1();
}

TEST_F(Spectrum, SmallMeshPrintsItsSpectrumForSeedZero) {
    run_params.mesh_size = 4;
    init_gauss(0);
    complex_mesh mesh;
    testing::internal::CaptureStdout();
    ASSERT_EQ(spectral_synthesis(mesh, 4), 0);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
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
        run_params.n_dims = c.n_dims;
        for (int r = 1; r < c.n_dims; ++r) {
            run_params.dims[r] = 2.5;
            run_params.dim_scales[r] = 0.5;
        }
        init_gauss(3);
        complex_mesh mesh;
        testing::internal::CaptureStdout();
        spectral_synthesis(mesh, c.n);
        const std::string out = testing::internal::GetCapturedStdout();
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
        init_gauss(11);
        complex_mesh mesh;
        ASSERT_TRUE(mesh.allocate(n));
        testing::internal::CaptureStdout();
        add_band(mesh, n, 0.85, 1.0);
        add_band(mesh, n, 0.5, 0.0);  // a weight of 0 still draws
        testing::internal::GetCapturedStdout();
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
    testing::internal::CaptureStdout();
    init_gauss(4);
    add_band(a, n, 0.85, 1.0);
    init_gauss(4);
    add_band(b, n, 0.85, 1.0);
    add_band(b, n, 0.3, 0.0);
    testing::internal::GetCapturedStdout();
    for (std::size_t k = 0; k < static_cast<std::size_t>(n * n); ++k) {
        EXPECT_EQ(a.re(k), b.re(k));
        EXPECT_EQ(a.im(k), b.im(k));
    }
}

TEST_F(Spectrum, BandsArePointSymmetricWithFixedZeros) {
    for (int n : {6, 7, 16, 17}) {
        init_gauss(21);
        complex_mesh mesh;
        ASSERT_TRUE(mesh.allocate(n));
        testing::internal::CaptureStdout();
        add_band(mesh, n, 0.85, 1.0);
        add_band(mesh, n, 1.5, 0.7);
        testing::internal::GetCapturedStdout();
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
        init_gauss(9);
        complex_mesh mesh;
        testing::internal::CaptureStdout();
        ASSERT_EQ(spectral_synthesis(mesh, n), 0);
        testing::internal::GetCapturedStdout();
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
    init_gauss(5);
    complex_mesh mesh;
    testing::internal::CaptureStdout();
    ASSERT_EQ(spectral_synthesis(mesh, n), 0);
    testing::internal::GetCapturedStdout();
    double sum = 0.0;
    double abs_sum = 0.0;
    for (std::size_t k = 0; k < static_cast<std::size_t>(n * n); ++k) {
        sum += mesh.re(k);
        abs_sum += std::fabs(mesh.re(k));
    }
    EXPECT_GT(abs_sum, 1.0);
    EXPECT_NEAR(sum, 0.0, 1e-4 * abs_sum);
}

// The raw field is the real part of the forward two-dimensional DFT of the
// spectrum: against that definition summed in double precision, separably,
// it must agree within single-precision noise, for even and odd sizes.
TEST_F(Spectrum, RawFieldIsTheRealPartOfTheSpectrumsTransform) {
    for (const int n : {16, 33, 64}) {
        run_params.mesh_size = n;
        complex_mesh field;
        init_gauss(7);
        testing::internal::CaptureStdout();
        ASSERT_EQ(spectral_synthesis(field, n), 0);
        complex_mesh spectrum;
        ASSERT_TRUE(spectrum.allocate(n));
        init_gauss(7);
        for (int r = 0; r < run_params.n_dims; ++r)
            add_band(spectrum, n, 3.0 - run_params.dims[r], run_params.dim_scales[r]);
        testing::internal::GetCapturedStdout();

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

// The direct sum F(x', y') = sum A(x, y) exp(s 2 pi i (x x' + y y') / N).
std::vector<std::complex<double>> direct_dft(const std::vector<std::complex<double>>& a, int n,
                                             int sign) {
    std::vector<std::complex<double>> f(a.size());
    const double pi = std::acos(-1.0);
    for (int xp = 0; xp < n; ++xp)
        for (int yp = 0; yp < n; ++yp) {
            std::complex<double> s = 0.0;
            for (int x = 0; x < n; ++x)
                for (int y = 0; y < n; ++y) {
                    const double ang = (sign < 0 ? -2.0 : 2.0) * pi * (x * xp + y * yp) / n;
                    s += a[static_cast<std::size_t>(x * n + y)] * std::polar(1.0, ang);
                }
            f[static_cast<std::size_t>(xp * n + yp)] = s;
        }
    return f;
}

TEST(Fftnf, MatchesTheDirectSumInPlaceOnTheInterleavedMesh) {
    for (int n : {1, 5, 6, 12}) {
        for (int sign : {-2, 2}) {
            complex_mesh mesh;
            ASSERT_TRUE(mesh.allocate(n));
            std::vector<std::complex<double>> a;
            for (int k = 0; k < n * n; ++k) {
                // Asymmetric values so a swapped axis or sign shows.
                const auto uk = static_cast<std::size_t>(k);
                mesh.re(uk) = static_cast<float>(std::sin(1.3 * k) + 0.1 * k);
                mesh.im(uk) = static_cast<float>(std::cos(0.7 * k * k));
                a.emplace_back(mesh.re(uk), mesh.im(uk));
            }
            const int dims[2] = {n, n};
            ASSERT_EQ(fftnf(2, dims, mesh.block() + 1, mesh.block() + 2, sign, 1.0), 0);
            const auto f = direct_dft(a, n, sign);
            for (std::size_t k = 0; k < f.size(); ++k) {
                EXPECT_NEAR(mesh.re(k), f[k].real(), 1e-4 * (1 + std::abs(f[k])))
                    << n << " " << sign << " " << k;
                EXPECT_NEAR(mesh.im(k), f[k].imag(), 1e-4 * (1 + std::abs(f[k])));
            }
        }
    }
}

TEST(Fftnf, RefusesAZeroDimension) {
    float data[4] = {};
    const int dims[2] = {2, 0};
    testing::internal::CaptureStderr();
    EXPECT_EQ(fftnf(2, dims, data, data + 1, -2, 1.0), -1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Error: fftnf() - dimension error\n");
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

TEST(Mesh, AllocationFailureIsReported) {
    EXPECT_EXIT(
        {
            init_gauss(1);
            complex_mesh mesh;
            spectral_synthesis(mesh, 2147483647);
        },
        testing::ExitedWithCode(1),
        "^Cannot allocate 2147483647 x 2147483647 result array \\(18446744039349813264 "
        "bytes\\).\n$");
}

}  // namespace
