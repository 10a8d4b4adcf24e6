// The two passes of the real-part transform. Each block gathers its lines
// into the buffers of the worker that runs it, lane by lane, transforms them there and
// scatters the results back, so the array is read and written once per pass.
#include "synthesis/field_fft.h"

#include <algorithm>

namespace hevrit {

namespace {

constexpr std::size_t L = line_lanes;

}  // namespace

field_fft::field_fft(int n) : lines_(static_cast<std::size_t>(n)) {}

std::size_t field_fft::first_blocks(std::size_t lines) const {
    return (lines + L - 1) / L;
}

std::size_t field_fft::second_blocks(std::size_t lines) const {
    return (lines + 2 * L - 1) / (2 * L);
}

void field_fft::first_block(const line_set& s, std::size_t b, line_scratch& scratch) const {
    const std::size_t n = lines_.size();
    const std::size_t t0 = b * L;
    const std::size_t lanes = std::min(L, s.lines - t0);
    const line_buffers w = scratch.take(lines_.buffer_length(), lines_.odd_scratch_floats());
    const float* from[L];
    for (std::size_t l = 0; l < lanes; ++l) from[l] = s.base + (t0 + l) * s.line_step;
    for (std::size_t k = 0; k < n; ++k) {
        const std::size_t at = k * s.elem_step;
        for (std::size_t l = 0; l < lanes; ++l) {
            w.a_re[k * L + l] = from[l][at];
            w.a_im[k * L + l] = from[l][at + 1];
        }
        for (std::size_t l = lanes; l < L; ++l) w.a_re[k * L + l] = w.a_im[k * L + l] = 0.0f;
    }
    const bool in_b = lines_.forward(w.a_re, w.a_im, w.b_re, w.b_im, w.odd);
    const float* yr = in_b ? w.b_re : w.a_re;
    const float* yi = in_b ? w.b_im : w.a_im;
    for (std::size_t k = 0; k < n; ++k) {
        const std::size_t at = k * s.elem_step;
        for (std::size_t l = 0; l < lanes; ++l) {
            float* to = s.base + (t0 + l) * s.line_step + at;
            to[0] = yr[k * L + l];
            to[1] = yi[k * L + l];
        }
    }
}

void field_fft::second_block(const line_set& s, std::size_t b, line_scratch& scratch) const {
    const std::size_t n = lines_.size();
    const std::size_t v0 = 2 * b * L;
    // Lane l carries line v0 + 2l in its real part and line v0 + 2l + 1 in
    // its imaginary part. The partners are fixed by the line numbers alone
    // (even with the odd one after it), because the partner's rounding
    // reaches a line's result: any split of the lines at even numbers gives
    // the same bits.
    const std::size_t pairs = s.lines - v0;
    const std::size_t lanes_a = std::min(L, (pairs + 1) / 2);
    const std::size_t lanes_b = std::min(L, pairs / 2);
    const line_buffers w = scratch.take(lines_.buffer_length(), lines_.odd_scratch_floats());
    const float* line_a[L];
    const float* line_b[L];
    for (std::size_t l = 0; l < lanes_a; ++l) line_a[l] = s.base + (v0 + 2 * l) * s.line_step;
    for (std::size_t l = 0; l < lanes_b; ++l) line_b[l] = s.base + (v0 + 2 * l + 1) * s.line_step;

    // Q(x) = (P(x) + conj(P(-x))) / 2 and Q(-x) = conj(Q(x)); the packed
    // line is Z = Qa + i Qb, so Z(-x) = conj(Qa(x)) + i conj(Qb(x)).
    for (std::size_t x = 0; x <= n / 2; ++x) {
        const std::size_t xm = x == 0 ? 0 : n - x;
        const std::size_t at = x * s.elem_step;
        const std::size_t at_m = xm * s.elem_step;
        float ar[L] = {}, ai[L] = {}, br[L] = {}, bi[L] = {};
        for (std::size_t l = 0; l < lanes_a; ++l) {
            const float* p = line_a[l];
            ar[l] = (p[at] + p[at_m]) * 0.5f;
            ai[l] = (p[at + 1] - p[at_m + 1]) * 0.5f;
        }
        for (std::size_t l = 0; l < lanes_b; ++l) {
            const float* p = line_b[l];
            br[l] = (p[at] + p[at_m]) * 0.5f;
            bi[l] = (p[at + 1] - p[at_m + 1]) * 0.5f;
        }
        float* zr = w.a_re + x * L;
        float* zi = w.a_im + x * L;
        for (std::size_t l = 0; l < L; ++l) {
            zr[l] = ar[l] - bi[l];
            zi[l] = ai[l] + br[l];
        }
        if (xm == x) continue;
        float* mr = w.a_re + xm * L;
        float* mi = w.a_im + xm * L;
        for (std::size_t l = 0; l < L; ++l) {
            mr[l] = ar[l] + bi[l];
            mi[l] = br[l] - ai[l];
        }
    }
    const bool in_b = lines_.forward(w.a_re, w.a_im, w.b_re, w.b_im, w.odd);
    const float* fa = in_b ? w.b_re : w.a_re;
    const float* fb = in_b ? w.b_im : w.a_im;
    for (std::size_t u = 0; u < n; ++u) {
        const std::size_t at = u * s.elem_step;
        for (std::size_t l = 0; l < lanes_a; ++l)
            s.base[(v0 + 2 * l) * s.line_step + at] = fa[u * L + l];
        for (std::size_t l = 0; l < lanes_b; ++l)
            s.base[(v0 + 2 * l + 1) * s.line_step + at] = fb[u * L + l];
    }
}

}  // namespace hevrit
