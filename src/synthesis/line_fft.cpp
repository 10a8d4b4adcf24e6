// The self-sorting (Stockham) mixed-radix transform on groups of lines. A
// stage of radix p reads p elements a distance m * s apart, forms their
// p-point DFT, multiplies by the stage's twiddles and writes them to
// consecutive sub-sequences of the other buffer; after the last stage the
// result is in natural order. The innermost loops run over the s
// sub-sequences times the lanes, a contiguous run of floats of plain
// arithmetic, never reassociated, so a vector unit of any width computes
// each lane exactly as the scalar code would.
#include "synthesis/line_fft.h"

#include <algorithm>
#include <array>
#include <type_traits>

#include "core/clones.h"

namespace hevrit {

namespace {

constexpr std::size_t L = line_lanes;

// 1 / (2k + 1)! and 1 / (2k)!, k = 0 .. 10, formed at compile time by one
// correctly rounded division each; the polynomials below use them in a
// fixed order, so their values are the same everywhere.
struct taylor_coefficients {
    std::array<double, 11> odd{};   // sin: 1/1!, -1/3!, 1/5!, ...
    std::array<double, 11> even{};  // cos: 1/0!, -1/2!, 1/4!, ...
    constexpr taylor_coefficients() {
        double fact = 1.0;  // k!
        for (int k = 0; k <= 21; ++k) {
            if (k > 0) fact *= static_cast<double>(k);
            const double sign = (k / 2) % 2 == 0 ? 1.0 : -1.0;
            if (k % 2 == 0)
                even[static_cast<std::size_t>(k / 2)] = sign / fact;
            else
                odd[static_cast<std::size_t>(k / 2)] = sign / fact;
        }
    }
};
constexpr taylor_coefficients taylor{};

// sin and cos of x in [0, pi/4]: the series to degree 21 and 20, whose
// first neglected terms are below 1e-22.
void small_cos_sin(double x, double& c, double& s) {
    const double x2 = x * x;
    double ps = taylor.odd[10];
    double pc = taylor.even[10];
    for (int k = 9; k >= 0; --k) {
        ps = ps * x2 + taylor.odd[static_cast<std::size_t>(k)];
        pc = pc * x2 + taylor.even[static_cast<std::size_t>(k)];
    }
    s = ps * x;
    c = pc;
}

}  // namespace

void turn_cos_sin(std::uint64_t k, std::uint64_t n, double& c, double& s) {
    constexpr double half_pi = 1.5707963267948966;
    k %= n;
    // The turn k / n is q quarter turns plus rem / n of a quarter, exactly.
    const std::uint64_t q = (4 * k) / n;
    const std::uint64_t rem = 4 * k - q * n;
    // Past half a quarter, the complement to the quarter is the smaller
    // angle: cos and sin trade places.
    const bool complement = 2 * rem > n;
    const std::uint64_t r = complement ? n - rem : rem;
    const double x = (half_pi * static_cast<double>(r)) / static_cast<double>(n);
    double cx = 0.0;
    double sx = 0.0;
    small_cos_sin(x, cx, sx);
    if (complement) std::swap(cx, sx);
    switch (q) {
        case 0:
            c = cx;
            s = sx;
            break;
        case 1:
            c = -sx;
            s = cx;
            break;
        case 2:
            c = -cx;
            s = -sx;
            break;
        default:
            c = sx;
            s = -cx;
            break;
    }
}

namespace {

// The arrays of one stage: input sub-sequence t of butterfly j starts at
// x + (j + t * m) * span, output r at y + (p * j + r) * span, where span =
// s * L floats is the contiguous run every loop below walks.
struct stage_view {
    const float* __restrict xr;
    const float* __restrict xi;
    float* __restrict yr;
    float* __restrict yi;
    std::size_t m;
    std::size_t span;
    const float* wr;  // the stage's twiddles
    const float* wi;
};

// y = v * w in the one order every lane uses.
inline void twiddle_into(float vr, float vi, float wr, float wi, float& yr, float& yi) {
    yr = vr * wr - vi * wi;
    yi = vr * wi + vi * wr;
}

// The butterflies of one j over the span: every pointer its own array, so
// each loop is a plain run of lane arithmetic.
template <bool Twiddled>
void butterfly2(std::size_t span, const float* __restrict x0r, const float* __restrict x0i,
                const float* __restrict x1r, const float* __restrict x1i, float* __restrict y0r,
                float* __restrict y0i, float* __restrict y1r, float* __restrict y1i, float wr,
                float wi) {
    for (std::size_t i = 0; i < span; ++i) {
        const float ar = x0r[i], ai = x0i[i], br = x1r[i], bi = x1i[i];
        y0r[i] = ar + br;
        y0i[i] = ai + bi;
        if constexpr (Twiddled) {
            const float dr = ar - br, di = ai - bi;
            y1r[i] = dr * wr - di * wi;
            y1i[i] = dr * wi + di * wr;
        } else {
            y1r[i] = ar - br;
            y1i[i] = ai - bi;
        }
    }
}

void radix2(const stage_view& v) {
    const std::size_t span = v.span;
    const std::size_t gap = v.m * span;
    for (std::size_t j = 0; j < v.m; ++j) {
        const float* x0r = v.xr + j * span;
        const float* x0i = v.xi + j * span;
        float* y0r = v.yr + 2 * j * span;
        float* y0i = v.yi + 2 * j * span;
        if (j == 0)
            butterfly2<false>(span, x0r, x0i, x0r + gap, x0i + gap, y0r, y0i, y0r + span,
                              y0i + span, 1.0f, 0.0f);
        else
            butterfly2<true>(span, x0r, x0i, x0r + gap, x0i + gap, y0r, y0i, y0r + span, y0i + span,
                             v.wr[j], v.wi[j]);
    }
}

struct twiddles3 {
    float w1r, w1i, w2r, w2i, w3r, w3i;
};

template <bool Twiddled>
void butterfly4(std::size_t span, const float* __restrict x0r, const float* __restrict x0i,
                const float* __restrict x1r, const float* __restrict x1i,
                const float* __restrict x2r, const float* __restrict x2i,
                const float* __restrict x3r, const float* __restrict x3i, float* __restrict y0r,
                float* __restrict y0i, float* __restrict y1r, float* __restrict y1i,
                float* __restrict y2r, float* __restrict y2i, float* __restrict y3r,
                float* __restrict y3i, twiddles3 w) {
    for (std::size_t i = 0; i < span; ++i) {
        const float t0r = x0r[i] + x2r[i], t0i = x0i[i] + x2i[i];
        const float t1r = x0r[i] - x2r[i], t1i = x0i[i] - x2i[i];
        const float t2r = x1r[i] + x3r[i], t2i = x1i[i] + x3i[i];
        // -i (x1 - x3)
        const float t3r = x1i[i] - x3i[i], t3i = x3r[i] - x1r[i];
        y0r[i] = t0r + t2r;
        y0i[i] = t0i + t2i;
        const float b1r = t1r + t3r, b1i = t1i + t3i;
        const float b2r = t0r - t2r, b2i = t0i - t2i;
        const float b3r = t1r - t3r, b3i = t1i - t3i;
        if constexpr (Twiddled) {
            y1r[i] = b1r * w.w1r - b1i * w.w1i;
            y1i[i] = b1r * w.w1i + b1i * w.w1r;
            y2r[i] = b2r * w.w2r - b2i * w.w2i;
            y2i[i] = b2r * w.w2i + b2i * w.w2r;
            y3r[i] = b3r * w.w3r - b3i * w.w3i;
            y3i[i] = b3r * w.w3i + b3i * w.w3r;
        } else {
            y1r[i] = b1r;
            y1i[i] = b1i;
            y2r[i] = b2r;
            y2i[i] = b2i;
            y3r[i] = b3r;
            y3i[i] = b3i;
        }
    }
}

void radix4(const stage_view& v) {
    const std::size_t span = v.span;
    const std::size_t gap = v.m * span;
    for (std::size_t j = 0; j < v.m; ++j) {
        const float* xr = v.xr + j * span;
        const float* xi = v.xi + j * span;
        float* yr = v.yr + 4 * j * span;
        float* yi = v.yi + 4 * j * span;
        const twiddles3 w{v.wr[3 * j],     v.wi[3 * j],     v.wr[3 * j + 1],
                          v.wi[3 * j + 1], v.wr[3 * j + 2], v.wi[3 * j + 2]};
        auto run = [&](auto twiddled) {
            butterfly4<decltype(twiddled)::value>(span, xr, xi, xr + gap, xi + gap, xr + 2 * gap,
                                                  xi + 2 * gap, xr + 3 * gap, xi + 3 * gap, yr, yi,
                                                  yr + span, yi + span, yr + 2 * span,
                                                  yi + 2 * span, yr + 3 * span, yi + 3 * span, w);
        };
        if (j == 0)
            run(std::false_type{});
        else
            run(std::true_type{});
    }
}

// Radices 3 and 5 as whole-span loops, with the arithmetic of radix_odd
// below for p = 3 and 5: the same sums in the same order from the same
// constants, written out so that each loop is a plain run over the lanes.
template <bool Twiddled>
void butterfly3(std::size_t span, const float* __restrict x0r, const float* __restrict x0i,
                const float* __restrict x1r, const float* __restrict x1i,
                const float* __restrict x2r, const float* __restrict x2i, float* __restrict y0r,
                float* __restrict y0i, float* __restrict y1r, float* __restrict y1i,
                float* __restrict y2r, float* __restrict y2i, const float* k, const float* w) {
    const float c = k[0], sn = k[1];
    const float w1r = w[0], w2r = w[1], w1i = w[2], w2i = w[3];
    for (std::size_t i = 0; i < span; ++i) {
        const float sr = x1r[i] + x2r[i], si = x1i[i] + x2i[i];
        const float dr = x1r[i] - x2r[i], di = x1i[i] - x2i[i];
        y0r[i] = x0r[i] + sr;
        y0i[i] = x0i[i] + si;
        const float er = x0r[i] + sr * c, ei = x0i[i] + si * c;
        const float br = dr * sn, bi = di * sn;
        const float v1r = er + bi, v1i = ei - br;
        const float v2r = er - bi, v2i = ei + br;
        if constexpr (Twiddled) {
            y1r[i] = v1r * w1r - v1i * w1i;
            y1i[i] = v1r * w1i + v1i * w1r;
            y2r[i] = v2r * w2r - v2i * w2i;
            y2i[i] = v2r * w2i + v2i * w2r;
        } else {
            y1r[i] = v1r;
            y1i[i] = v1i;
            y2r[i] = v2r;
            y2i[i] = v2i;
        }
    }
}

template <bool Twiddled>
void butterfly5(std::size_t span, const float* const* __restrict x, float* const* __restrict y,
                const float* k, const float* w) {
    const float* __restrict x0r = x[0];
    const float* __restrict x0i = x[1];
    const float* __restrict x1r = x[2];
    const float* __restrict x1i = x[3];
    const float* __restrict x2r = x[4];
    const float* __restrict x2i = x[5];
    const float* __restrict x3r = x[6];
    const float* __restrict x3i = x[7];
    const float* __restrict x4r = x[8];
    const float* __restrict x4i = x[9];
    float* __restrict y0r = y[0];
    float* __restrict y0i = y[1];
    float* __restrict y1r = y[2];
    float* __restrict y1i = y[3];
    float* __restrict y2r = y[4];
    float* __restrict y2i = y[5];
    float* __restrict y3r = y[6];
    float* __restrict y3i = y[7];
    float* __restrict y4r = y[8];
    float* __restrict y4i = y[9];
    // cos and sin of 2 pi (t r mod 5) / 5 for (r, t) = (1, 1), (1, 2), (2, 1), (2, 2).
    const float c11 = k[0], c12 = k[1], c21 = k[2], c22 = k[3];
    const float s11 = k[4], s12 = k[5], s21 = k[6], s22 = k[7];
#pragma GCC ivdep
    for (std::size_t i = 0; i < span; ++i) {
        const float s1r = x1r[i] + x4r[i], s1i = x1i[i] + x4i[i];
        const float d1r = x1r[i] - x4r[i], d1i = x1i[i] - x4i[i];
        const float s2r = x2r[i] + x3r[i], s2i = x2i[i] + x3i[i];
        const float d2r = x2r[i] - x3r[i], d2i = x2i[i] - x3i[i];
        y0r[i] = (x0r[i] + s1r) + s2r;
        y0i[i] = (x0i[i] + s1i) + s2i;
        // r = 1: outputs 1 and 4; r = 2: outputs 2 and 3.
        const float e1r = x0r[i] + (s1r * c11 + s2r * c12);
        const float e1i = x0i[i] + (s1i * c11 + s2i * c12);
        const float b1r = d1r * s11 + d2r * s12, b1i = d1i * s11 + d2i * s12;
        const float e2r = x0r[i] + (s1r * c21 + s2r * c22);
        const float e2i = x0i[i] + (s1i * c21 + s2i * c22);
        const float b2r = d1r * s21 + d2r * s22, b2i = d1i * s21 + d2i * s22;
        const float v1r = e1r + b1i, v1i = e1i - b1r;
        const float v4r = e1r - b1i, v4i = e1i + b1r;
        const float v2r = e2r + b2i, v2i = e2i - b2r;
        const float v3r = e2r - b2i, v3i = e2i + b2r;
        if constexpr (Twiddled) {
            y1r[i] = v1r * w[0] - v1i * w[4];
            y1i[i] = v1r * w[4] + v1i * w[0];
            y2r[i] = v2r * w[1] - v2i * w[5];
            y2i[i] = v2r * w[5] + v2i * w[1];
            y3r[i] = v3r * w[2] - v3i * w[6];
            y3i[i] = v3r * w[6] + v3i * w[2];
            y4r[i] = v4r * w[3] - v4i * w[7];
            y4i[i] = v4r * w[7] + v4i * w[3];
        } else {
            y1r[i] = v1r;
            y1i[i] = v1i;
            y2r[i] = v2r;
            y2i[i] = v2i;
            y3r[i] = v3r;
            y3i[i] = v3i;
            y4r[i] = v4r;
            y4i[i] = v4i;
        }
    }
}

void radix3(const stage_view& v, const float* cs, const float* sn) {
    const std::size_t span = v.span;
    const std::size_t gap = v.m * span;
    const float k[2] = {cs[0], sn[0]};
    for (std::size_t j = 0; j < v.m; ++j) {
        const float* xr = v.xr + j * span;
        const float* xi = v.xi + j * span;
        float* yr = v.yr + 3 * j * span;
        float* yi = v.yi + 3 * j * span;
        const float w[4] = {v.wr[2 * j], v.wr[2 * j + 1], v.wi[2 * j], v.wi[2 * j + 1]};
        if (j == 0)
            butterfly3<false>(span, xr, xi, xr + gap, xi + gap, xr + 2 * gap, xi + 2 * gap, yr, yi,
                              yr + span, yi + span, yr + 2 * span, yi + 2 * span, k, w);
        else
            butterfly3<true>(span, xr, xi, xr + gap, xi + gap, xr + 2 * gap, xi + 2 * gap, yr, yi,
                             yr + span, yi + span, yr + 2 * span, yi + 2 * span, k, w);
    }
}

void radix5(const stage_view& v, const float* cs, const float* sn) {
    const std::size_t span = v.span;
    const std::size_t gap = v.m * span;
    const float k[8] = {cs[0], cs[1], cs[2], cs[3], sn[0], sn[1], sn[2], sn[3]};
    for (std::size_t j = 0; j < v.m; ++j) {
        const float* x[10];
        float* y[10];
        for (std::size_t t = 0; t < 5; ++t) {
            x[2 * t] = v.xr + j * span + t * gap;
            x[2 * t + 1] = v.xi + j * span + t * gap;
            y[2 * t] = v.yr + (5 * j + t) * span;
            y[2 * t + 1] = v.yi + (5 * j + t) * span;
        }
        const float w[8] = {v.wr[4 * j], v.wr[4 * j + 1], v.wr[4 * j + 2], v.wr[4 * j + 3],
                            v.wi[4 * j], v.wi[4 * j + 1], v.wi[4 * j + 2], v.wi[4 * j + 3]};
        if (j == 0)
            butterfly5<false>(span, x, y, k, w);
        else
            butterfly5<true>(span, x, y, k, w);
    }
}

// The odd radices 7 to 17 as whole-span loops: the arithmetic of radix_odd
// below, sum for sum, with the radix fixed so that the loops over t and r
// unroll and the run over the lanes is one loop.
template <int P, bool Twiddled>
void butterfly_odd(std::size_t span, std::size_t gap, const float* __restrict xr,
                   const float* __restrict xi, float* __restrict yr, float* __restrict yi,
                   const float* cs, const float* sn, const float* wr, const float* wi) {
    constexpr std::size_t H = (P - 1) / 2;
    constexpr auto UP = static_cast<std::size_t>(P);
    float c[H][H], s[H][H], twr[UP], twi[UP];
    for (std::size_t r = 0; r < H; ++r)
        for (std::size_t t = 0; t < H; ++t) {
            c[r][t] = cs[r * H + t];
            s[r][t] = sn[r * H + t];
        }
    for (std::size_t r = 1; r < UP; ++r) {
        twr[r] = wr[r - 1];
        twi[r] = wi[r - 1];
    }
#pragma GCC ivdep
    for (std::size_t i = 0; i < span; ++i) {
        float sr[H], si[H], dr[H], di[H];
#pragma GCC unroll 16
        for (std::size_t t = 0; t < H; ++t) {
            const std::size_t at = (t + 1) * gap + i;
            const std::size_t bt = (UP - 1 - t) * gap + i;
            sr[t] = xr[at] + xr[bt];
            si[t] = xi[at] + xi[bt];
            dr[t] = xr[at] - xr[bt];
            di[t] = xi[at] - xi[bt];
        }
        const float a0r = xr[i], a0i = xi[i];
        float accr = a0r, acci = a0i;
#pragma GCC unroll 16
        for (std::size_t t = 0; t < H; ++t) {
            accr = accr + sr[t];
            acci = acci + si[t];
        }
        yr[i] = accr;
        yi[i] = acci;
#pragma GCC unroll 16
        for (std::size_t r = 0; r < H; ++r) {
            float ar = sr[0] * c[r][0], ai = si[0] * c[r][0];
            float br = dr[0] * s[r][0], bi = di[0] * s[r][0];
#pragma GCC unroll 16
            for (std::size_t t = 1; t < H; ++t) {
                ar = ar + sr[t] * c[r][t];
                ai = ai + si[t] * c[r][t];
                br = br + dr[t] * s[r][t];
                bi = bi + di[t] * s[r][t];
            }
            const float er = a0r + ar, ei = a0i + ai;
            const float v1r = er + bi, v1i = ei - br;
            const float v2r = er - bi, v2i = ei + br;
            const std::size_t o1 = (r + 1) * span + i;
            const std::size_t o2 = (UP - 1 - r) * span + i;
            if constexpr (Twiddled) {
                const float w1r = twr[r + 1], w1i = twi[r + 1];
                const float w2r = twr[UP - 1 - r], w2i = twi[UP - 1 - r];
                yr[o1] = v1r * w1r - v1i * w1i;
                yi[o1] = v1r * w1i + v1i * w1r;
                yr[o2] = v2r * w2r - v2i * w2i;
                yi[o2] = v2r * w2i + v2i * w2r;
            } else {
                yr[o1] = v1r;
                yi[o1] = v1i;
                yr[o2] = v2r;
                yi[o2] = v2i;
            }
        }
    }
}

template <int P>
void radix_fixed_odd(const stage_view& v, const float* cs, const float* sn) {
    const std::size_t span = v.span;
    const std::size_t gap = v.m * span;
    for (std::size_t j = 0; j < v.m; ++j) {
        const float* xr = v.xr + j * span;
        const float* xi = v.xi + j * span;
        float* yr = v.yr + static_cast<std::size_t>(P) * j * span;
        float* yi = v.yi + static_cast<std::size_t>(P) * j * span;
        const float* wr = v.wr + j * (P - 1);
        const float* wi = v.wi + j * (P - 1);
        if (j == 0)
            butterfly_odd<P, false>(span, gap, xr, xi, yr, yi, cs, sn, wr, wi);
        else
            butterfly_odd<P, true>(span, gap, xr, xi, yr, yi, cs, sn, wr, wi);
    }
}

// The outputs of one chunk of L lanes of an odd radix from the pair sums
// and differences (see radix_odd).
void odd_outputs(bool plain, std::size_t h, std::size_t span, std::size_t up,
                 const float* __restrict a0r, const float* __restrict a0i,
                 const float* __restrict s_re, const float* __restrict s_im,
                 const float* __restrict d_re, const float* __restrict d_im, const float* cs,
                 const float* sn, const float* wr, const float* wi, float* __restrict y0r,
                 float* __restrict y0i) {
    float accr[L], acci[L];
    for (std::size_t l = 0; l < L; ++l) {
        accr[l] = a0r[l];
        acci[l] = a0i[l];
    }
    for (std::size_t t = 0; t < h; ++t)
        for (std::size_t l = 0; l < L; ++l) {
            accr[l] = accr[l] + s_re[t * L + l];
            acci[l] = acci[l] + s_im[t * L + l];
        }
    for (std::size_t l = 0; l < L; ++l) {
        y0r[l] = accr[l];
        y0i[l] = acci[l];
    }
    for (std::size_t r = 1; r <= h; ++r) {
        const float* cr = cs + (r - 1) * h;
        const float* sr = sn + (r - 1) * h;
        float ar[L], ai[L], br[L], bi[L];
        for (std::size_t l = 0; l < L; ++l) {
            ar[l] = s_re[l] * cr[0];
            ai[l] = s_im[l] * cr[0];
            br[l] = d_re[l] * sr[0];
            bi[l] = d_im[l] * sr[0];
        }
        for (std::size_t t = 1; t < h; ++t) {
            const float c = cr[t];
            const float sv = sr[t];
            for (std::size_t l = 0; l < L; ++l) {
                ar[l] = ar[l] + s_re[t * L + l] * c;
                ai[l] = ai[l] + s_im[t * L + l] * c;
                br[l] = br[l] + d_re[t * L + l] * sv;
                bi[l] = bi[l] + d_im[t * L + l] * sv;
            }
        }
        float* __restrict y1r = y0r + r * span;
        float* __restrict y1i = y0i + r * span;
        float* __restrict y2r = y0r + (up - r) * span;
        float* __restrict y2i = y0i + (up - r) * span;
        // y_r = E - i B and y_(p-r) = E + i B, E = a_0 + A.
        float v1r[L], v1i[L], v2r[L], v2i[L];
        for (std::size_t l = 0; l < L; ++l) {
            const float er = a0r[l] + ar[l];
            const float ei = a0i[l] + ai[l];
            v1r[l] = er + bi[l];
            v1i[l] = ei - br[l];
            v2r[l] = er - bi[l];
            v2i[l] = ei + br[l];
        }
        if (plain) {
            for (std::size_t l = 0; l < L; ++l) {
                y1r[l] = v1r[l];
                y1i[l] = v1i[l];
                y2r[l] = v2r[l];
                y2i[l] = v2i[l];
            }
        } else {
            const float w1r = wr[r - 1], w1i = wi[r - 1];
            const float w2r = wr[up - r - 1], w2i = wi[up - r - 1];
            for (std::size_t l = 0; l < L; ++l) {
                y1r[l] = v1r[l] * w1r - v1i[l] * w1i;
                y1i[l] = v1r[l] * w1i + v1i[l] * w1r;
                y2r[l] = v2r[l] * w2r - v2i[l] * w2i;
                y2i[l] = v2r[l] * w2i + v2i[l] * w2r;
            }
        }
    }
}

// An odd radix p = 2h + 1 over pairs of inputs t and p - t:
//   y_0     = a_0 + sum_t S_t
//   y_r     = a_0 + sum_t S_t cos(2 pi tr/p) - i sum_t D_t sin(2 pi tr/p)
//   y_(p-r) = a_0 + sum_t S_t cos(2 pi tr/p) + i sum_t D_t sin(2 pi tr/p)
// with S_t = a_t + a_(p-t), D_t = a_t - a_(p-t), every sum in increasing t.
// P > 0 fixes the radix at compile time; P == 0 takes it from p and keeps
// the sums in scratch (4 h L floats).
template <int P>
void radix_odd(const stage_view& v, int p_run, const float* cs, const float* sn, float* scratch) {
    const int p = P > 0 ? P : p_run;
    const auto h = static_cast<std::size_t>((p - 1) / 2);
    const auto up = static_cast<std::size_t>(p);
    constexpr std::size_t fixed_h = P > 0 ? static_cast<std::size_t>((P - 1) / 2) : 1;
    float local[P > 0 ? 4 * fixed_h * L : 1];
    float* __restrict sums = P > 0 ? local : scratch;
    float* __restrict s_re = sums;
    float* __restrict s_im = sums + h * L;
    float* __restrict d_re = sums + 2 * h * L;
    float* __restrict d_im = sums + 3 * h * L;
    const std::size_t span = v.span;
    const std::size_t gap = v.m * span;
    for (std::size_t j = 0; j < v.m; ++j) {
        const float* wr = v.wr + j * (up - 1);
        const float* wi = v.wi + j * (up - 1);
        for (std::size_t c = 0; c < span; c += L) {
            const float* __restrict a0r = v.xr + j * span + c;
            const float* __restrict a0i = v.xi + j * span + c;
            for (std::size_t t = 1; t <= h; ++t) {
                const float* __restrict ar = a0r + t * gap;
                const float* __restrict ai = a0i + t * gap;
                const float* __restrict br = a0r + (up - t) * gap;
                const float* __restrict bi = a0i + (up - t) * gap;
                float* __restrict sr = s_re + (t - 1) * L;
                float* __restrict si = s_im + (t - 1) * L;
                float* __restrict dr = d_re + (t - 1) * L;
                float* __restrict di = d_im + (t - 1) * L;
                for (std::size_t l = 0; l < L; ++l) {
                    sr[l] = ar[l] + br[l];
                    si[l] = ai[l] + bi[l];
                    dr[l] = ar[l] - br[l];
                    di[l] = ai[l] - bi[l];
                }
            }
            float* y0r = v.yr + up * j * span + c;
            float* y0i = v.yi + up * j * span + c;
            odd_outputs(j == 0, h, span, up, a0r, a0i, s_re, s_im, d_re, d_im, cs, sn, wr, wi, y0r,
                        y0i);
        }
    }
}

std::vector<int> factor(std::size_t n) {
    std::vector<int> f;
    while (n % 4 == 0) {
        f.push_back(4);
        n /= 4;
    }
    if (n % 2 == 0) {
        f.push_back(2);
        n /= 2;
    }
    for (std::size_t p = 3; p * p <= n; p += 2)
        while (n % p == 0) {
            f.push_back(static_cast<int>(p));
            n /= p;
        }
    if (n > 1) f.push_back(static_cast<int>(n));
    return f;
}

}  // namespace

line_fft::line_fft(std::size_t n) : n_(n), buffer_(n) {
    const std::vector<int> factors = factor(n);
    const bool chirp = !factors.empty() && static_cast<std::size_t>(factors.back()) > chirp_prime;
    if (!chirp) {
        plan_stages();
        return;
    }
    std::size_t m = 1;
    while (m < 2 * n - 1) m *= 2;
    buffer_ = m;
    chirp_fft_ = std::make_shared<const line_fft>(m);
    chirp_re_.resize(n);
    chirp_im_.resize(n);
    for (std::size_t k = 0; k < n; ++k) {
        // k^2 / 2n of a turn, reduced exactly.
        const std::uint64_t k2 = (static_cast<std::uint64_t>(k) * k) % (2 * n);
        double c = 0.0;
        double sn = 0.0;
        turn_cos_sin(k2, 2 * n, c, sn);
        chirp_re_[k] = static_cast<float>(c);
        chirp_im_[k] = static_cast<float>(sn);
    }
    // The chirp at offsets -(n - 1) .. n - 1 of a circle of m, transformed
    // once (in lane 0).
    std::vector<float> work(4 * m * L, 0.0f);
    float* wr = work.data();
    float* wi = wr + m * L;
    for (std::size_t k = 0; k < n; ++k) {
        wr[k * L] = chirp_re_[k];
        wi[k * L] = chirp_im_[k];
        if (k > 0) {
            wr[(m - k) * L] = chirp_re_[k];
            wi[(m - k) * L] = chirp_im_[k];
        }
    }
    const bool in_b = chirp_fft_->forward(wr, wi, wi + m * L, wi + 2 * m * L, nullptr);
    const float* kr = in_b ? wi + m * L : wr;
    const float* ki = in_b ? wi + 2 * m * L : wi;
    kernel_re_.resize(m);
    kernel_im_.resize(m);
    for (std::size_t k = 0; k < m; ++k) {
        kernel_re_[k] = kr[k * L];
        kernel_im_[k] = ki[k * L];
    }
}

namespace {

// One stage of radix p on every line of the group. Its loops are lane
// arithmetic alone, so the stage is built for wider vectors as well
// (flatten: the butterflies in each build's own lanes).
__attribute__((flatten)) HEVRIT_WIDE_LANES void run_stage(int radix, const stage_view& v,
                                                          const float* cs, const float* sn,
                                                          float* odd_scratch) {
    switch (radix) {
        case 2:
            radix2(v);
            break;
        case 4:
            radix4(v);
            break;
        case 3:
            radix3(v, cs, sn);
            break;
        case 5:
            radix5(v, cs, sn);
            break;
        case 7:
            radix_fixed_odd<7>(v, cs, sn);
            break;
        case 11:
            radix_fixed_odd<11>(v, cs, sn);
            break;
        case 13:
            radix_fixed_odd<13>(v, cs, sn);
            break;
        case 17:
            radix_fixed_odd<17>(v, cs, sn);
            break;
        default:
            radix_odd<0>(v, radix, cs, sn, odd_scratch);
            break;
    }
}

}  // namespace

void line_fft::plan_stages() {
    const std::size_t n = n_;
    std::size_t n_stage = n;
    std::size_t s = 1;
    for (const int p : factor(n)) {
        const auto up = static_cast<std::size_t>(p);
        stage st{p, n_stage / up, s, tw_re_.size(), odd_cos_.size()};
        for (std::size_t j = 0; j < st.m; ++j)
            for (std::size_t r = 1; r < up; ++r) {
                double c = 0.0;
                double sn = 0.0;
                turn_cos_sin(r * j * s, n, c, sn);
                tw_re_.push_back(static_cast<float>(c));
                tw_im_.push_back(static_cast<float>(-sn));
            }
        if (p % 2 == 1) {
            const std::size_t h = (up - 1) / 2;
            for (std::size_t r = 1; r <= h; ++r)
                for (std::size_t t = 1; t <= h; ++t) {
                    double c = 0.0;
                    double sn = 0.0;
                    turn_cos_sin((t * r) % up, up, c, sn);
                    odd_cos_.push_back(static_cast<float>(c));
                    odd_sin_.push_back(static_cast<float>(sn));
                }
            if (p > 7) odd_scratch_ = std::max(odd_scratch_, 4 * h * L);
        }
        stages_.push_back(st);
        n_stage = st.m;
        s *= up;
    }
}

bool line_fft::forward(float* a_re, float* a_im, float* b_re, float* b_im,
                       float* odd_scratch) const {
    return chirp_fft_ ? chirp_forward(a_re, a_im, b_re, b_im)
                      : mixed_forward(a_re, a_im, b_re, b_im, odd_scratch);
}

// y_k = conj(c_k) sum_j (x_j conj(c_j)) c_(k-j) with the chirp c_k =
// e^(i pi k^2 / n), since jk = (j^2 + k^2 - (k - j)^2) / 2; the sum is a
// circular convolution of length m, the product of two transforms, and the
// inverse transform is the forward one of the conjugate. 1 / m is a power
// of two: the scaling is exact.
bool line_fft::chirp_forward(float* a_re, float* a_im, float* b_re, float* b_im) const {
    const std::size_t n = n_;
    const std::size_t m = buffer_;
    for (std::size_t k = 0; k < n; ++k) {
        const float cr = chirp_re_[k], ci = chirp_im_[k];
        float* __restrict xr = a_re + k * L;
        float* __restrict xi = a_im + k * L;
        for (std::size_t l = 0; l < L; ++l) {
            const float vr = xr[l], vi = xi[l];
            xr[l] = vr * cr + vi * ci;
            xi[l] = vi * cr - vr * ci;
        }
    }
    std::fill(a_re + n * L, a_re + m * L, 0.0f);
    std::fill(a_im + n * L, a_im + m * L, 0.0f);
    bool in_b = chirp_fft_->forward(a_re, a_im, b_re, b_im, nullptr);
    float* fr = in_b ? b_re : a_re;
    float* fi = in_b ? b_im : a_im;
    for (std::size_t k = 0; k < m; ++k) {
        const float kr = kernel_re_[k], ki = kernel_im_[k];
        float* __restrict xr = fr + k * L;
        float* __restrict xi = fi + k * L;
        for (std::size_t l = 0; l < L; ++l) {
            const float vr = xr[l], vi = xi[l];
            xr[l] = vr * kr - vi * ki;
            xi[l] = -(vr * ki + vi * kr);
        }
    }
    const bool second =
        chirp_fft_->forward(fr, fi, in_b ? a_re : b_re, in_b ? a_im : b_im, nullptr);
    in_b = second ? !in_b : in_b;
    const float* gr = in_b ? b_re : a_re;
    const float* gi = in_b ? b_im : a_im;
    const float scale = 1.0f / static_cast<float>(m);
    for (std::size_t k = 0; k < n; ++k) {
        const float cr = chirp_re_[k], ci = chirp_im_[k];
        // The result may be in a already: each element is read, then
        // written in place.
        const float* zr = gr + k * L;
        const float* zi = gi + k * L;
        float* yr = a_re + k * L;
        float* yi = a_im + k * L;
        for (std::size_t l = 0; l < L; ++l) {
            const float vr = zr[l] * scale;
            const float vi = -(zi[l] * scale);
            yr[l] = vr * cr + vi * ci;
            yi[l] = vi * cr - vr * ci;
        }
    }
    return false;
}

bool line_fft::mixed_forward(float* a_re, float* a_im, float* b_re, float* b_im,
                             float* odd_scratch) const {
    bool in_b = false;
    for (const stage& st : stages_) {
        stage_view v{in_b ? b_re : a_re,
                     in_b ? b_im : a_im,
                     in_b ? a_re : b_re,
                     in_b ? a_im : b_im,
                     st.m,
                     st.s * L,
                     tw_re_.data() + st.twiddle_at,
                     tw_im_.data() + st.twiddle_at};
        run_stage(st.radix, v, odd_cos_.data() + st.odd_at, odd_sin_.data() + st.odd_at,
                  odd_scratch);
        in_b = !in_b;
    }
    return in_b;
}

line_buffers line_scratch::take(std::size_t len, std::size_t odd_floats) {
    const std::size_t group = len * L;
    if (floats_.size() < 4 * group + odd_floats) floats_.resize(4 * group + odd_floats);
    float* at = floats_.data();
    return {at, at + group, at + 2 * group, at + 3 * group, at + 4 * group};
}

}  // namespace hevrit
