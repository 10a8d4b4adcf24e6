// One world at every resolution: with -world a small mesh of a seed is the
// spectral crop of a larger one (exactly without the exponent, closely with
// it), the area average of the larger is close to it, and the samples are
// the same for every thread count.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstdint>
#include <cstdlib>
#include <mutex>
#include <utility>
#include <vector>

#include "hevrit/hevrit.h"
#include "synthesis/world_craters.h"
#include "test_support.h"

using namespace hevrit;

namespace {

using grid = std::vector<double>;  // n * n, line after line

grid rescaled(grid f) {
    double lo = f[0], hi = f[0];
    for (double v : f) lo = std::min(lo, v), hi = std::max(hi, v);
    for (double& v : f) v = (v - lo) / (hi - lo);
    return f;
}

grid world_field(int n, double power, int seed, double dimension = 2.15, bool craters = false) {
    settings s;
    s.mesh_size = n;
    s.seed = seed;
    s.power = power;
    s.world = true;
    s.craters = craters;
    s.bands[0].dimension = dimension;
    run_options o;
    o.threads = 3;
    result<field> f = generate_field(s, o);
    EXPECT_TRUE(f.ok());
    if (!f.ok()) return grid(static_cast<std::size_t>(n * n), 0.0);
    return grid(f->samples.begin(), f->samples.end());
}

// The big field with only the wavenumbers |a|, |b| <= (n - 1) / 2 kept, on
// n x n points, rescaled to 0..1: separable discrete Fourier sums in double
// precision, independent of the program's transform.
grid spectral_crop(const grid& big, int big_n, int n) {
    using cd = std::complex<double>;
    const int r = (n - 1) / 2;
    const int w = 2 * r + 1;
    const double two_pi = 6.283185307179586;
    // turn(m, len) = e^(2 pi i m / len) for any integer m.
    std::vector<cd> big_turns(static_cast<std::size_t>(big_n)),
        small_turns(static_cast<std::size_t>(n));
    for (int m = 0; m < big_n; ++m)
        big_turns[static_cast<std::size_t>(m)] = std::polar(1.0, two_pi * m / big_n);
    for (int m = 0; m < n; ++m)
        small_turns[static_cast<std::size_t>(m)] = std::polar(1.0, two_pi * m / n);
    auto turn = [&](long m, int len) {
        const std::vector<cd>& t = len == n ? small_turns : big_turns;
        return t[static_cast<std::size_t>(((m % len) + len) % len)];
    };
    auto at = [](std::vector<cd>& v, int stride, int i, int j) -> cd& {
        return v[static_cast<std::size_t>(i * stride + j)];
    };
    std::vector<cd> rows(static_cast<std::size_t>(big_n * w));
    for (int y = 0; y < big_n; ++y)
        for (int a = -r; a <= r; ++a) {
            cd sum = 0.0;
            for (int x = 0; x < big_n; ++x)
                sum += big[static_cast<std::size_t>(y * big_n + x)] * turn(-long{a} * x, big_n);
            at(rows, w, y, a + r) = sum;
        }
    std::vector<cd> coefficients(static_cast<std::size_t>(w * w));
    for (int b = -r; b <= r; ++b)
        for (int a = 0; a < w; ++a) {
            cd sum = 0.0;
            for (int y = 0; y < big_n; ++y) sum += at(rows, w, y, a) * turn(-long{b} * y, big_n);
            at(coefficients, w, b + r, a) = sum;
        }
    std::vector<cd> half(static_cast<std::size_t>(n * w));
    for (int q = 0; q < n; ++q)
        for (int a = 0; a < w; ++a) {
            cd sum = 0.0;
            for (int b = -r; b <= r; ++b)
                sum += at(coefficients, w, b + r, a) * turn(long{b} * q, n);
            at(half, w, q, a) = sum;
        }
    grid out(static_cast<std::size_t>(n * n));
    for (int q = 0; q < n; ++q)
        for (int p = 0; p < n; ++p) {
            cd sum = 0.0;
            for (int a = -r; a <= r; ++a) sum += at(half, w, q, a + r) * turn(long{a} * p, n);
            out[static_cast<std::size_t>(q * n + p)] = sum.real();
        }
    return rescaled(out);
}

// The big field averaged over the area each small sample stands for: a box
// of k + 1 samples each way centred on it, the two end samples half
// weighted, wrapping around the border; rescaled to 0..1.
grid area_average(const grid& big, int big_n, int n) {
    const int k = big_n / n;
    grid out(static_cast<std::size_t>(n * n));
    for (int q = 0; q < n; ++q)
        for (int p = 0; p < n; ++p) {
            double sum = 0.0;
            for (int dy = -k / 2; dy <= k / 2; ++dy)
                for (int dx = -k / 2; dx <= k / 2; ++dx) {
                    const double wy = std::abs(dy) == k / 2 ? 0.5 : 1.0;
                    const double wx = std::abs(dx) == k / 2 ? 0.5 : 1.0;
                    const int y = (q * k + dy + big_n) % big_n;
                    const int x = (p * k + dx + big_n) % big_n;
                    sum += wx * wy * big[static_cast<std::size_t>(y * big_n + x)];
                }
            out[static_cast<std::size_t>(q * n + p)] = sum;
        }
    return rescaled(out);
}

double max_difference(const grid& a, const grid& b) {
    double d = 0.0;
    for (std::size_t i = 0; i < a.size(); ++i) d = std::max(d, std::abs(a[i] - b[i]));
    return d;
}

// The RMS difference as a share of the small field's relief RMS.
double relative_rms(const grid& got, const grid& small) {
    double mean = 0.0;
    for (double v : small) mean += v;
    mean /= static_cast<double>(small.size());
    double diff = 0.0, relief = 0.0;
    for (std::size_t i = 0; i < small.size(); ++i) {
        diff += (got[i] - small[i]) * (got[i] - small[i]);
        relief += (small[i] - mean) * (small[i] - mean);
    }
    return std::sqrt(diff / relief);
}

TEST(World, SmallMeshIsTheSpectralCropOfALargeOne) {
    for (int seed : {1, 4242}) {
        SCOPED_TRACE(seed);
        const grid small = world_field(64, 1.0, seed);
        const grid crop = spectral_crop(world_field(256, 1.0, seed), 256, 64);
        EXPECT_LT(max_difference(crop, small), 1e-5);
    }
    // An odd mesh holds the same wavenumbers as the next even one below it.
    EXPECT_LT(
        max_difference(spectral_crop(world_field(65, 1.0, 9), 65, 64), world_field(64, 1.0, 9)),
        1e-5);
}

TEST(World, WithTheExponentTheSizesAgreeClosely) {
    // The exponent folds some of the fine detail only the larger mesh holds
    // down onto the wavenumbers both hold, the more the smaller the meshes:
    // from 128 up the crop stays within 0.5 % of the relief; 64 is the
    // smallest mesh whose range every larger one shapes with.
    const grid small = world_field(64, 1.2, 1);
    const grid big = world_field(256, 1.2, 1);
    EXPECT_LT(relative_rms(spectral_crop(big, 256, 64), small), 0.015);
    EXPECT_LT(relative_rms(area_average(big, 256, 64), small), 0.035);
    for (int seed : {1, 2}) {
        SCOPED_TRACE(seed);
        EXPECT_LT(relative_rms(spectral_crop(world_field(512, 1.2, seed), 512, 128),
                               world_field(128, 1.2, seed)),
                  0.005);
    }
    // Other seeds are other worlds.
    EXPECT_GT(relative_rms(world_field(64, 1.2, 2), small), 0.3);
}

TEST(World, CratersAreKeyedByTheirIndex) {
    // Every mesh has the world's whole population, in the same order, each
    // crater at the same place, as wide a share of the field and as deep.
    const std::uint64_t key = 0x1234abcdu;
    const std::vector<world_crater> small = world_craters(key, 700, 64, 1.0, 1.0);
    const std::vector<world_crater> big = world_craters(key, 700, 256, 1.0, 1.0);
    ASSERT_EQ(small.size(), 700u);
    ASSERT_EQ(big.size(), 700u);
    for (std::size_t i = 0; i < small.size(); ++i) {
        EXPECT_NEAR(big[i].cx, 4 * small[i].cx, 1e-9);
        EXPECT_NEAR(big[i].cy, 4 * small[i].cy, 1e-9);
        EXPECT_NEAR(big[i].radius, 4 * small[i].radius, 1e-9);
        EXPECT_EQ(big[i].depth, small[i].depth);
    }
    // Another key is another population.
    const std::vector<world_crater> other = world_craters(key + 1, 700, 64, 1.0, 1.0);
    EXPECT_TRUE(other[0].cx != small[0].cx || other[0].cy != small[0].cy);
}

TEST(World, CratersAreTheSameLandscapeAtEverySize) {
    // A crater is stamped as its average over each sample's cell, so the
    // craters narrower than a sample of a 64 mesh (most of them) leave
    // there what they leave on a 256 mesh averaged. With the craters the
    // sizes agree about as closely as without (1.9 to 2.9 % of the relief
    // averaged, 0.3 to 1.0 % cropped at 64): measured 2.0 to 3.1 % averaged
    // and 2.0 to 3.6 % cropped over these seeds, from 128 on 1.2 to 1.5 % and
    // 0.9 to 1.2 %, where the craters themselves make a tenth of the relief
    // and more. Cropping keeps less of a crater than averaging: its fine
    // detail lies beyond the wavenumbers the small mesh holds.
    for (int seed : {1, 2, 3}) {
        SCOPED_TRACE(seed);
        const grid small = world_field(64, 1.2, seed, 2.15, true);
        const grid big = world_field(256, 1.2, seed, 2.15, true);
        const grid plain_small = world_field(64, 1.2, seed);
        const grid plain_big = world_field(256, 1.2, seed);
        const double craters_make = relative_rms(plain_small, small);
        const double area = relative_rms(area_average(big, 256, 64), small);
        const double plain_area = relative_rms(area_average(plain_big, 256, 64), plain_small);
        EXPECT_GT(craters_make, 0.1);
        EXPECT_LT(area, 0.035);
        EXPECT_LT(area, plain_area + 0.005);
        EXPECT_LT(relative_rms(spectral_crop(big, 256, 64), small), 0.04);
    }
    const grid small = world_field(128, 1.2, 1, 2.15, true);
    const grid big = world_field(512, 1.2, 1, 2.15, true);
    EXPECT_LT(relative_rms(area_average(big, 512, 128), small), 0.02);
    EXPECT_LT(relative_rms(spectral_crop(big, 512, 128), small), 0.02);
}

TEST(World, IsNotTheStreamsField) {
    settings s;
    s.mesh_size = 64;
    s.seed = 1;
    result<field> stream = generate_field(s);
    s.world = true;
    result<field> world = generate_field(s);
    ASSERT_TRUE(stream.ok() && world.ok());
    EXPECT_NE(stream->samples, world->samples);
}

TEST(World, SameSamplesForEveryThreadCount) {
    // The second has craters wide enough to be shared over the threads,
    // and some that wrap round the border.
    for (const bool craters : {false, true}) {
        settings s;
        s.mesh_size = craters ? 384 : 96;
        s.seed = 5;
        s.world = true;
        s.bands.push_back(band{2.6, 0.3});
        s.craters = craters;
        s.crater_size = 3.0;
        std::vector<float> first;
        for (int threads : {1, 4, 7}) {
            run_options o;
            o.threads = threads;
            result<field> f = generate_field(s, o);
            ASSERT_TRUE(f.ok());
            if (first.empty())
                first = f->samples;
            else
                EXPECT_EQ(f->samples, first) << threads << " threads, craters " << craters;
        }
    }
}

TEST(World, TheBandFillCountsItsLinesUpToTheTotal) {
    settings s;
    s.mesh_size = 300;  // above the reference side, whose fill is not counted
    s.seed = 3;
    s.world = true;
    s.bands.push_back(band{2.5, 0.5});
    std::mutex mutex;
    std::vector<std::pair<std::uint64_t, std::uint64_t>> calls;
    run_options o;
    o.threads = 4;
    o.fraction = [&](progress_stage stage, std::uint64_t done, std::uint64_t total) {
        std::lock_guard<std::mutex> hold(mutex);
        if (stage == progress_stage::band_fill) calls.emplace_back(done, total);
    };
    ASSERT_TRUE(generate_field(s, o).ok());
    // One line x per block for x = 0 .. 149, for each of the two bands.
    ASSERT_GE(calls.size(), 2u);
    EXPECT_EQ(calls.front(), std::make_pair(std::uint64_t{0}, std::uint64_t{300}));
    EXPECT_EQ(calls.back(), std::make_pair(std::uint64_t{300}, std::uint64_t{300}));
    for (std::size_t i = 1; i < calls.size(); ++i) EXPECT_GT(calls[i].first, calls[i - 1].first);
}

}  // namespace
