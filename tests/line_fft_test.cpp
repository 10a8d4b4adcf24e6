// The machine-independent transforms against a double-precision DFT and
// against FFTW: one-dimensional lines of every radix path, and the
// two-dimensional real-part transform on the mesh layout, including that
// no line's bits depend on the lanes beside it or on the order or sharing
// of the blocks.
#include "synthesis/line_fft.h"

#include <fftw3.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <numbers>
#include <thread>
#include <vector>

#include "synthesis/field_fft.h"
#include "synthesis/mesh.h"

using namespace hevrit;

namespace {

constexpr std::size_t L = line_lanes;

// Deterministic inputs of both signs and several magnitudes, no symmetry.
struct lcg {
    std::uint64_t state;
    float next() {
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        const auto bits = static_cast<std::uint32_t>(state >> 40);  // 24 bits
        return static_cast<float>(bits) / 8388608.0f - 1.0f;
    }
};

// The forward DFT of one line in double precision, twiddles from libm on
// the exactly reduced index.
std::vector<double> dft_double(const std::vector<float>& re, const std::vector<float>& im) {
    const std::size_t n = re.size();
    std::vector<double> c(n), s(n), out(2 * n);
    for (std::size_t k = 0; k < n; ++k) {
        const double a = 2.0 * std::numbers::pi * static_cast<double>(k) / static_cast<double>(n);
        c[k] = std::cos(a);
        s[k] = std::sin(a);
    }
    for (std::size_t j = 0; j < n; ++j) {
        double sr = 0.0;
        double si = 0.0;
        for (std::size_t k = 0; k < n; ++k) {
            const std::size_t t = (j * k) % n;
            // e^(-i a) = c - i s
            sr += re[k] * c[t] + im[k] * s[t];
            si += im[k] * c[t] - re[k] * s[t];
        }
        out[2 * j] = sr;
        out[2 * j + 1] = si;
    }
    return out;
}

// sqrt(sum |got - want|^2 / sum |want|^2) over interleaved complex values.
template <class Got>
double relative_error(const Got& got, const std::vector<double>& want) {
    double err = 0.0;
    double norm = 0.0;
    for (std::size_t k = 0; k < want.size(); ++k) {
        const double d = static_cast<double>(got(k)) - want[k];
        err += d * d;
        norm += want[k] * want[k];
    }
    return norm > 0.0 ? std::sqrt(err / norm) : std::sqrt(err);
}

// The bound for single-precision noise: a few float epsilons per level of
// the transform.
double noise_bound(std::size_t n) {
    return 5e-8 * (1.0 + std::log2(static_cast<double>(n)));
}

struct lines {
    std::vector<float> re, im;  // lane-interleaved, n * L each
};

lines random_lines(std::size_t n, std::uint64_t seed) {
    lcg g{seed};
    lines x{std::vector<float>(n * L), std::vector<float>(n * L)};
    for (std::size_t k = 0; k < n * L; ++k) {
        x.re[k] = g.next();
        x.im[k] = g.next();
    }
    return x;
}

lines transformed(const line_fft& plan, lines x) {
    const std::size_t n = plan.size();
    const std::size_t room = plan.buffer_length() * L;
    x.re.resize(room);
    x.im.resize(room);
    lines b{std::vector<float>(room), std::vector<float>(room)};
    std::vector<float> odd(plan.odd_scratch_floats() + 1);
    lines& y = plan.forward(x.re.data(), x.im.data(), b.re.data(), b.im.data(), odd.data()) ? b : x;
    y.re.resize(n * L);
    y.im.resize(n * L);
    return y;
}

std::vector<float> lane_of(const std::vector<float>& v, std::size_t l) {
    std::vector<float> out(v.size() / L);
    for (std::size_t k = 0; k < out.size(); ++k) out[k] = v[k * L + l];
    return out;
}

const std::size_t line_sizes[] = {1,  2,   3,   4,   5,    7,    8,    12,  16,
                                  97, 128, 131, 257, 1000, 4095, 4096, 4097};

}  // namespace

TEST(TurnCosSin, MatchesLibmWithinDoubleRounding) {
    for (std::uint64_t n : {1u, 2u, 3u, 7u, 8u, 12u, 97u, 1000u, 4096u, 4097u, 65536u}) {
        for (std::uint64_t k = 0; k < n; k += 1 + n / 300) {
            double c = 0.0;
            double s = 0.0;
            turn_cos_sin(k, n, c, s);
            const long double a = 2.0L * std::numbers::pi_v<long double> *
                                  static_cast<long double>(k) / static_cast<long double>(n);
            EXPECT_NEAR(c, static_cast<double>(std::cos(a)), 4e-16) << k << "/" << n;
            EXPECT_NEAR(s, static_cast<double>(std::sin(a)), 4e-16) << k << "/" << n;
        }
    }
    // The quarter turns are exact.
    double c = 0.0;
    double s = 0.0;
    turn_cos_sin(1, 4, c, s);
    EXPECT_EQ(c, 0.0);
    EXPECT_EQ(s, 1.0);
    turn_cos_sin(6, 8, c, s);
    EXPECT_EQ(c, 0.0);
    EXPECT_EQ(s, -1.0);
}

TEST(LineFft, MatchesTheDoubleDftWithinSinglePrecisionNoise) {
    for (const std::size_t n : line_sizes) {
        const line_fft plan(n);
        const lines x = random_lines(n, n);
        const lines y = transformed(plan, x);
        // The quadratic reference on two lanes of the long lines, on all of
        // the others.
        for (std::size_t l = 0; l<L; l += n> 1000 ? L - 1 : 1) {
            const std::vector<float> xr = lane_of(x.re, l), xi = lane_of(x.im, l);
            const std::vector<double> want = dft_double(xr, xi);
            const double err = relative_error(
                [&](std::size_t k) {
                    return k % 2 == 0 ? y.re[k / 2 * L + l] : y.im[k / 2 * L + l];
                },
                want);
            EXPECT_LT(err, noise_bound(n)) << "n " << n << " lane " << l;
        }
    }
}

TEST(LineFft, AgreesWithFftwOnEveryLane) {
    for (const std::size_t n : line_sizes) {
        const line_fft plan(n);
        const lines x = random_lines(n, 7 * n + 1);
        const lines y = transformed(plan, x);
        // FFTW on the same lane-interleaved layout: L lines of stride L.
        std::vector<float> rr = x.re, ri = x.im;
        fftwf_iodim dim{static_cast<int>(n), static_cast<int>(L), static_cast<int>(L)};
        fftwf_iodim loop{static_cast<int>(L), 1, 1};
        fftwf_plan p = fftwf_plan_guru_split_dft(1, &dim, 1, &loop, rr.data(), ri.data(), rr.data(),
                                                 ri.data(), FFTW_ESTIMATE);
        ASSERT_NE(p, nullptr);
        fftwf_execute(p);
        fftwf_destroy_plan(p);
        double err = 0.0;
        double norm = 0.0;
        for (std::size_t k = 0; k < n * L; ++k) {
            const double dr = static_cast<double>(y.re[k]) - rr[k];
            const double di = static_cast<double>(y.im[k]) - ri[k];
            err += dr * dr + di * di;
            norm += static_cast<double>(rr[k]) * rr[k] + static_cast<double>(ri[k]) * ri[k];
        }
        EXPECT_LT(std::sqrt(err / norm), 2 * noise_bound(n)) << "n " << n;
    }
}

TEST(LineFft, ALineHasTheSameBitsInEveryLane) {
    // One line, put into each lane in turn among unrelated neighbours.
    for (const std::size_t n : {std::size_t{12}, std::size_t{97}, std::size_t{1000}}) {
        const line_fft plan(n);
        const lines base = random_lines(n, 3);
        std::vector<float> first_re, first_im;
        for (std::size_t l = 0; l < L; ++l) {
            lines x = random_lines(n, 100 + l);
            for (std::size_t k = 0; k < n; ++k) {
                x.re[k * L + l] = base.re[k * L];
                x.im[k * L + l] = base.im[k * L];
            }
            const lines y = transformed(plan, x);
            const std::vector<float> yr = lane_of(y.re, l), yi = lane_of(y.im, l);
            if (l == 0) {
                first_re = yr;
                first_im = yi;
                continue;
            }
            EXPECT_EQ(std::memcmp(yr.data(), first_re.data(), n * sizeof(float)), 0)
                << n << " " << l;
            EXPECT_EQ(std::memcmp(yi.data(), first_im.data(), n * sizeof(float)), 0)
                << n << " " << l;
        }
    }
}

namespace {

// An n x n array on the mesh layout: sample (x, y) at 2 (x n + y).
// A random half spectrum as the mesh keeps it: n rows of 2 (n/2 + 1) floats.
std::vector<float> random_array(int n, std::uint64_t seed) {
    lcg g{seed};
    std::vector<float> a(static_cast<std::size_t>(n) * field_mesh::spectrum_row_floats(n));
    for (float& v : a) v = g.next();
    return a;
}

// The same with the columns y = 0 and y = n/2 Hermitian along x, as a
// complex-to-real transform of another library expects them.
std::vector<float> hermitian_array(int n, std::uint64_t seed) {
    std::vector<float> a = random_array(n, seed);
    const auto un = static_cast<std::size_t>(n);
    const std::size_t row = field_mesh::spectrum_row_floats(n);
    for (std::size_t y : {std::size_t{0}, un / 2}) {
        if (y == un / 2 && un % 2 != 0) continue;
        for (std::size_t x = 0; x < un; ++x) {
            const std::size_t xm = (un - x) % un;
            if (xm < x) continue;
            if (xm == x) {
                a[x * row + 2 * y + 1] = 0.0f;
                continue;
            }
            a[xm * row + 2 * y] = a[x * row + 2 * y];
            a[xm * row + 2 * y + 1] = -a[x * row + 2 * y + 1];
        }
    }
    return a;
}

void run_in_order(const field_fft& plan, float* samples) {
    plan.run(samples, 1, [](std::size_t count, auto&& body) {
        for (std::size_t b = 0; b < count; ++b) body(b, 0);
    });
}

// The real part of the two-dimensional forward DFT, in double precision, of
// the whole spectrum the half a stands for: (x, y) for y <= n/2 as stored,
// conj(-x, -y) beyond. Two separable passes of quadratic DFTs.
std::vector<double> real_dft_2d(const std::vector<float>& a, int n) {
    const auto un = static_cast<std::size_t>(n);
    const std::size_t row = field_mesh::spectrum_row_floats(n);
    std::vector<double> c(un), s(un);
    for (std::size_t k = 0; k < un; ++k) {
        const double t = 2.0 * std::numbers::pi * static_cast<double>(k) / n;
        c[k] = std::cos(t);
        s[k] = std::sin(t);
    }
    std::vector<double> re(un * un), im(un * un), tr(un * un), ti(un * un);
    for (std::size_t x = 0; x < un; ++x)
        for (std::size_t y = 0; y < un; ++y) {
            const bool stored = 2 * y <= un;
            const std::size_t sx = stored ? x : (un - x) % un;
            const std::size_t sy = stored ? y : un - y;
            re[x * un + y] = a[sx * row + 2 * sy];
            im[x * un + y] = (stored ? 1.0 : -1.0) * a[sx * row + 2 * sy + 1];
        }
    // Along y, then along x.
    for (std::size_t x = 0; x < un; ++x)
        for (std::size_t v = 0; v < un; ++v) {
            double sr = 0.0, si = 0.0;
            for (std::size_t y = 0; y < un; ++y) {
                const std::size_t t = (v * y) % un;
                sr += re[x * un + y] * c[t] + im[x * un + y] * s[t];
                si += im[x * un + y] * c[t] - re[x * un + y] * s[t];
            }
            tr[x * un + v] = sr;
            ti[x * un + v] = si;
        }
    std::vector<double> out(un * un);
    for (std::size_t u = 0; u < un; ++u)
        for (std::size_t v = 0; v < un; ++v) {
            double sr = 0.0;
            for (std::size_t x = 0; x < un; ++x) {
                const std::size_t t = (u * x) % un;
                sr += tr[x * un + v] * c[t] + ti[x * un + v] * s[t];
            }
            out[u * un + v] = sr;
        }
    return out;
}

}  // namespace

TEST(FieldFft, HeightsMatchTheDoubleDftWithinSinglePrecisionNoise) {
    for (const int n : {1, 2, 3, 4, 5, 7, 12, 16, 97, 128, 131}) {
        std::vector<float> a = random_array(n, static_cast<std::uint64_t>(n));
        const std::vector<double> want = real_dft_2d(a, n);
        const field_fft plan(n);
        run_in_order(plan, a.data());
        const double err = relative_error([&](std::size_t k) { return a[k]; }, want);
        EXPECT_LT(err, noise_bound(static_cast<std::size_t>(n) * static_cast<std::size_t>(n)))
            << "n " << n;
    }
}

TEST(FieldFft, HeightsAgreeWithFftwsComplexToRealTransform) {
    for (const int n : {6, 97, 128, 130, 255, 1000, 1024}) {
        std::vector<float> a = hermitian_array(n, 11 * static_cast<std::uint64_t>(n));
        // FFTW's complex-to-real transform has the exponent +1: of the
        // conjugate spectrum it gives the conjugate, here real, of ours.
        std::vector<float> in = a;
        for (std::size_t k = 1; k < in.size(); k += 2) in[k] = -in[k];
        const auto nn = static_cast<std::size_t>(n) * static_cast<std::size_t>(n);
        std::vector<float> ref(nn);
        fftwf_plan p = fftwf_plan_dft_c2r_2d(n, n, reinterpret_cast<fftwf_complex*>(in.data()),
                                             ref.data(), FFTW_ESTIMATE);
        ASSERT_NE(p, nullptr);
        fftwf_execute(p);
        fftwf_destroy_plan(p);
        const field_fft plan(n);
        run_in_order(plan, a.data());
        double err = 0.0;
        double norm = 0.0;
        for (std::size_t k = 0; k < nn; ++k) {
            const double d = static_cast<double>(a[k]) - ref[k];
            err += d * d;
            norm += static_cast<double>(ref[k]) * ref[k];
        }
        EXPECT_LT(std::sqrt(err / norm), 2 * noise_bound(nn)) << "n " << n;
    }
}

TEST(FieldFft, BitsDoNotDependOnTheOrderOrSharingOfBlocks) {
    for (const int n : {97, 130, 256, 300}) {
        const field_fft plan(n);
        std::vector<float> in_order = random_array(n, 5);
        std::vector<float> backwards = in_order;
        std::vector<float> shared = in_order;
        run_in_order(plan, in_order.data());
        plan.run(backwards.data(), 1, [](std::size_t count, auto&& body) {
            for (std::size_t b = count; b-- > 0;) body(b, 0);
        });
        // Three threads taking every third block, each with its own buffers.
        plan.run(shared.data(), 3, [](std::size_t count, auto&& body) {
            std::vector<std::thread> team;
            for (std::size_t t = 0; t < 3; ++t)
                team.emplace_back([&, t] {
                    for (std::size_t b = t; b < count; b += 3) body(b, t);
                });
            for (std::thread& th : team) th.join();
        });
        // Four workers' pieces of the row packing, the last piece first: each
        // must take the rows the one after it overwrites from their copies.
        std::vector<float> reversed = random_array(n, 5);
        plan.run(reversed.data(), 4, [](std::size_t count, auto&& body) {
            for (std::size_t b = count; b-- > 0;) body(b, b % 4);
        });
        const auto nn = static_cast<std::size_t>(n) * static_cast<std::size_t>(n);
        ASSERT_EQ(std::memcmp(in_order.data(), backwards.data(), nn * sizeof(float)), 0) << n;
        ASSERT_EQ(std::memcmp(in_order.data(), shared.data(), nn * sizeof(float)), 0) << n;
        ASSERT_EQ(std::memcmp(in_order.data(), reversed.data(), nn * sizeof(float)), 0) << n;
    }
}

TEST(FieldFft, SecondPassSplitAtAnEvenRowGivesTheSameBits) {
    // The distributed program holds the second pass's rows in pieces that
    // start at even row numbers; each piece must round as the whole does.
    for (const int n : {13, 40, 97}) {
        const field_fft plan(n);
        line_scratch scratch;
        const auto un = static_cast<std::size_t>(n);
        const std::size_t row = field_mesh::spectrum_row_floats(n);
        std::vector<float> whole = random_array(n, 21);
        const line_set columns{whole.data(), un / 2 + 1, row, 2};
        for (std::size_t b = 0; b < plan.first_blocks(columns.lines); ++b)
            plan.first_block(columns, b, scratch);
        std::vector<float> pieces = whole;
        for (std::size_t b = 0; b < plan.second_blocks(un); ++b)
            plan.second_block(whole.data(), un, row, b, scratch);
        for (std::size_t from = 0; from < un;) {
            const std::size_t count = std::min<std::size_t>(6, un - from);
            for (std::size_t b = 0; b < plan.second_blocks(count); ++b)
                plan.second_block(pieces.data() + from * row, count, row, b, scratch);
            from += count;
        }
        for (std::size_t u = 0; u < un; ++u)
            ASSERT_EQ(std::memcmp(&whole[u * row], &pieces[u * row], un * sizeof(float)), 0)
                << n << " row " << u;
    }
}
