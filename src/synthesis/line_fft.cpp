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

void radix2(const stage_view& v) {
    const std::size_t span = v.span;
    for (std::size_t j = 0; j < v.m; ++j) {
        const float* __restrict x0r = v.xr + j * span;
        const float* __restrict x0i = v.xi + j * span;
        const float* __restrict x1r = x0r + v.m * span;
        const float* __restrict x1i = x0i + v.m * span;
        float* __restrict y0r = v.yr + 2 * j * span;
        float* __restrict y0i = v.yi + 2 * j * span;
        float* __restrict y1r = y0r + span;
        float* __restrict y1i = y0i + span;
        const float wr = v.wr[j];
        const float wi = v.wi[j];
        if (j == 0) {
            for (std::size_t i = 0; i < span; ++i) {
                const float ar = x0r[i], ai = x0i[i], br = x1r[i], bi = x1i[i];
                y0r[i] = ar + br;
                y0i[i] = ai + bi;
                y1r[i] = ar - br;
                y1i[i] = ai - bi;
            }
            continue;
        }
        for (std::size_t i = 0; i < span; ++i) {
            const float ar = x0r[i], ai = x0i[i], br = x1r[i], bi = x1i[i];
            y0r[i] = ar + br;
            y0i[i] = ai + bi;
            twiddle_into(ar - br, ai - bi, wr, wi, y1r[i], y1i[i]);
        }
    }
}

void radix4(const stage_view& v) {
    const std::size_t span = v.span;
    const std::size_t gap = v.m * span;
    for (std::size_t j = 0; j < v.m; ++j) {
        const float* __restrict x0r = v.xr + j * span;
        const float* __restrict x0i = v.xi + j * span;
        const float* __restrict x1r = x0r + gap;
        const float* __restrict x1i = x0i + gap;
        const float* __restrict x2r = x1r + gap;
        const float* __restrict x2i = x1i + gap;
        const float* __restrict x3r = x2r + gap;
        const float* __restrict x3i = x2i + gap;
        float* __restrict y0r = v.yr + 4 * j * span;
        float* __restrict y0i = v.yi + 4 * j * span;
        float* __restrict y1r = y0r + span;
        float* __restrict y1i = y0i + span;
        float* __restrict y2r = y1r + span;
        float* __restrict y2i = y1i + span;
        float* __restrict y3r = y2r + span;
        float* __restrict y3i = y2i + span;
        const float w1r = v.wr[3 * j], w1i = v.wi[3 * j];
        const float w2r = v.wr[3 * j + 1], w2i = v.wi[3 * j + 1];
        const float w3r = v.wr[3 * j + 2], w3i = v.wi[3 * j + 2];
        const bool plain = j == 0;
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
            if (plain) {
                y1r[i] = b1r;
                y1i[i] = b1i;
                y2r[i] = b2r;
                y2i[i] = b2i;
                y3r[i] = b3r;
                y3i[i] = b3i;
            } else {
                twiddle_into(b1r, b1i, w1r, w1i, y1r[i], y1i[i]);
                twiddle_into(b2r, b2i, w2r, w2i, y2r[i], y2i[i]);
                twiddle_into(b3r, b3i, w3r, w3i, y3r[i], y3i[i]);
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
            float* __restrict y0r = v.yr + up * j * span + c;
            float* __restrict y0i = v.yi + up * j * span + c;
            for (std::size_t l = 0; l < L; ++l) {
                float accr = a0r[l];
                float acci = a0i[l];
                for (std::size_t t = 0; t < h; ++t) {
                    accr = accr + s_re[t * L + l];
                    acci = acci + s_im[t * L + l];
                }
                y0r[l] = accr;
                y0i[l] = acci;
            }
            for (std::size_t r = 1; r <= h; ++r) {
                const float* cr = cs + (r - 1) * h;
                const float* sr = sn + (r - 1) * h;
                float* __restrict y1r = y0r + r * span;
                float* __restrict y1i = y0i + r * span;
                float* __restrict y2r = y0r + (up - r) * span;
                float* __restrict y2i = y0i + (up - r) * span;
                const float w1r = wr[r - 1], w1i = wi[r - 1];
                const float w2r = wr[up - r - 1], w2i = wi[up - r - 1];
                for (std::size_t l = 0; l < L; ++l) {
                    float ar = s_re[l] * cr[0];
                    float ai = s_im[l] * cr[0];
                    float br = d_re[l] * sr[0];
                    float bi = d_im[l] * sr[0];
                    for (std::size_t t = 1; t < h; ++t) {
                        ar = ar + s_re[t * L + l] * cr[t];
                        ai = ai + s_im[t * L + l] * cr[t];
                        br = br + d_re[t * L + l] * sr[t];
                        bi = bi + d_im[t * L + l] * sr[t];
                    }
                    const float er = a0r[l] + ar;
                    const float ei = a0i[l] + ai;
                    // -i B and +i B
                    const float v1r = er + bi, v1i = ei - br;
                    const float v2r = er - bi, v2i = ei + br;
                    if (j == 0) {
                        y1r[l] = v1r;
                        y1i[l] = v1i;
                        y2r[l] = v2r;
                        y2i[l] = v2i;
                    } else {
                        twiddle_into(v1r, v1i, w1r, w1i, y1r[l], y1i[l]);
                        twiddle_into(v2r, v2i, w2r, w2i, y2r[l], y2i[l]);
                    }
                }
            }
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

line_fft::line_fft(std::size_t n) : n_(n) {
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
        const float* cs = odd_cos_.data() + st.odd_at;
        const float* sn = odd_sin_.data() + st.odd_at;
        switch (st.radix) {
            case 2:
                radix2(v);
                break;
            case 4:
                radix4(v);
                break;
            case 3:
                radix_odd<3>(v, 3, cs, sn, odd_scratch);
                break;
            case 5:
                radix_odd<5>(v, 5, cs, sn, odd_scratch);
                break;
            case 7:
                radix_odd<7>(v, 7, cs, sn, odd_scratch);
                break;
            default:
                radix_odd<0>(v, st.radix, cs, sn, odd_scratch);
                break;
        }
        in_b = !in_b;
    }
    return in_b;
}
