// The two-dimensional transform: fftnf against FFTW's own whole-array plan,
// on shapes that cross several line groups and end in a short one, in both
// directions, with the same bits for every thread count; and the result
// against the direct sum on interleaved samples.
#include "synthesis/transform.h"

#include <fftw3.h>
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstring>
#include <vector>

#include "core/pool.h"
#include "fftnf.h"

using namespace hevrit;

namespace {

TEST(Fftnf, AgreesWithFftwAndIgnoresTheThreadCount) {
    struct shape {
        int fast;
        int slow;
    };
    for (const shape s : {shape{97, 97}, shape{130, 40}, shape{40, 130}, shape{64, 64}}) {
        for (int sign : {-2, 2}) {
            const std::size_t count =
                static_cast<std::size_t>(s.fast) * static_cast<std::size_t>(s.slow);
            // Float 0 unused, as in the mesh.
            std::vector<float> input(2 * count + 1);
            for (std::size_t k = 0; k < count; ++k) {
                const double dk = static_cast<double>(k);
                input[2 * k + 1] = static_cast<float>(std::sin(1.3 * dk) + 0.001 * dk);
                input[2 * k + 2] = static_cast<float>(std::cos(0.7 * dk * dk));
            }
            const int dims[2] = {s.fast, s.slow};
            std::vector<float> first;
            for (int threads : {1, 3}) {
                worker_pool pool(threads);
                std::vector<float> mine = input;
                ASSERT_EQ(fftnf(2, dims, mine.data() + 1, mine.data() + 2, sign, pool), 0);
                if (first.empty()) {
                    first = mine;
                    continue;
                }
                EXPECT_EQ(std::memcmp(first.data(), mine.data(), mine.size() * sizeof(float)), 0)
                    << s.fast << "x" << s.slow << " sign " << sign;
            }

            std::vector<float> ref = input;
            fftwf_iodim io[2] = {{s.slow, 2 * s.fast, 2 * s.fast}, {s.fast, 2, 2}};
            float* ri = ref.data() + (sign < 0 ? 1 : 2);
            float* ii = ref.data() + (sign < 0 ? 2 : 1);
            fftwf_plan plan =
                fftwf_plan_guru_split_dft(2, io, 0, nullptr, ri, ii, ri, ii, FFTW_ESTIMATE);
            ASSERT_NE(plan, nullptr);
            fftwf_execute(plan);
            fftwf_destroy_plan(plan);

            // Single-precision noise relative to the largest value.
            double worst = 0.0;
            double largest = 0.0;
            for (std::size_t f = 1; f < ref.size(); ++f) {
                worst = std::max(worst, std::fabs(static_cast<double>(first[f] - ref[f])));
                largest = std::max(largest, std::fabs(static_cast<double>(ref[f])));
            }
            EXPECT_LT(worst, 1e-6 * largest) << s.fast << "x" << s.slow << " sign " << sign;
        }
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

TEST(Fftnf, MatchesTheDirectSumInPlaceOnInterleavedSamples) {
    for (int n : {1, 5, 6, 12}) {
        for (int sign : {-2, 2}) {
            // Float 0 unused, as fftnf's callers lay their samples out.
            const auto count = static_cast<std::size_t>(n) * static_cast<std::size_t>(n);
            std::vector<float> v(2 * count + 1);
            std::vector<std::complex<double>> a;
            for (std::size_t k = 0; k < count; ++k) {
                // Asymmetric values so a swapped axis or sign shows.
                const double dk = static_cast<double>(k);
                v[2 * k + 1] = static_cast<float>(std::sin(1.3 * dk) + 0.1 * dk);
                v[2 * k + 2] = static_cast<float>(std::cos(0.7 * dk * dk));
                a.emplace_back(v[2 * k + 1], v[2 * k + 2]);
            }
            const int dims[2] = {n, n};
            worker_pool pool(1);
            ASSERT_EQ(fftnf(2, dims, v.data() + 1, v.data() + 2, sign, pool), 0);
            const auto f = direct_dft(a, n, sign);
            for (std::size_t k = 0; k < f.size(); ++k) {
                EXPECT_NEAR(v[2 * k + 1], f[k].real(), 1e-4 * (1 + std::abs(f[k])))
                    << n << " " << sign << " " << k;
                EXPECT_NEAR(v[2 * k + 2], f[k].imag(), 1e-4 * (1 + std::abs(f[k])));
            }
        }
    }
}

TEST(Fftnf, RefusesAZeroDimension) {
    float data[4] = {};
    const int dims[2] = {2, 0};
    worker_pool pool(1);
    EXPECT_EQ(fftnf(2, dims, data, data + 1, -2, pool), -1);
}

}  // namespace
