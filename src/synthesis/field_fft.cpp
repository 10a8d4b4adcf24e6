// The two passes of the transform of the half spectrum. Each block gathers its lines
// into the buffers of the worker that runs it, lane by lane, transforms them there and
// scatters the results back, so the array is read and written once per pass.
#include "synthesis/field_fft.h"

#include <algorithm>
#include <cstring>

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

void field_fft::second_block(float* base, std::size_t rows, std::size_t row_step, std::size_t b,
                             line_scratch& scratch) const {
    const std::size_t n = lines_.size();
    const std::size_t u0 = 2 * b * L;
    // Lane l carries row u0 + 2l in its real part and row u0 + 2l + 1 in
    // its imaginary part. The partners are fixed by the row numbers alone
    // (even with the odd one after it), because the partner's rounding
    // reaches a row's result: any split of the rows at even numbers gives
    // the same bits.
    const std::size_t pairs = rows - u0;
    const std::size_t lanes_a = std::min(L, (pairs + 1) / 2);
    const std::size_t lanes_b = std::min(L, pairs / 2);
    const line_buffers w = scratch.take(lines_.buffer_length(), lines_.odd_scratch_floats());
    float* row_a[L];
    float* row_b[L];
    for (std::size_t l = 0; l < lanes_a; ++l) row_a[l] = base + (u0 + 2 * l) * row_step;
    for (std::size_t l = 0; l < lanes_b; ++l) row_b[l] = base + (u0 + 2 * l + 1) * row_step;

    // The packed line is Z = Qa + i Qb with Q(-y) = conj(Q(y)), so
    // Z(-y) = conj(Qa(y)) + i conj(Qb(y)).
    for (std::size_t y = 0; y <= n / 2; ++y) {
        const std::size_t ym = y == 0 ? 0 : n - y;
        const bool self = ym == y;
        const std::size_t at = 2 * y;
        float ar[L] = {}, ai[L] = {}, br[L] = {}, bi[L] = {};
        for (std::size_t l = 0; l < lanes_a; ++l) {
            ar[l] = row_a[l][at];
            ai[l] = self ? 0.0f : row_a[l][at + 1];
        }
        for (std::size_t l = 0; l < lanes_b; ++l) {
            br[l] = row_b[l][at];
            bi[l] = self ? 0.0f : row_b[l][at + 1];
        }
        float* zr = w.a_re + y * L;
        float* zi = w.a_im + y * L;
        for (std::size_t l = 0; l < L; ++l) {
            zr[l] = ar[l] - bi[l];
            zi[l] = ai[l] + br[l];
        }
        if (self) continue;
        float* mr = w.a_re + ym * L;
        float* mi = w.a_im + ym * L;
        for (std::size_t l = 0; l < L; ++l) {
            mr[l] = ar[l] + bi[l];
            mi[l] = br[l] - ai[l];
        }
    }
    const bool in_b = lines_.forward(w.a_re, w.a_im, w.b_re, w.b_im, w.odd);
    const float* fa = in_b ? w.b_re : w.a_re;
    const float* fb = in_b ? w.b_im : w.a_im;
    for (std::size_t v = 0; v < n; ++v) {
        for (std::size_t l = 0; l < lanes_a; ++l) row_a[l][v] = fa[v * L + l];
        for (std::size_t l = 0; l < lanes_b; ++l) row_b[l][v] = fb[v * L + l];
    }
}

void field_fft::pack_rows(float* base, std::size_t rows, std::size_t row_step) const {
    const std::size_t n = lines_.size();
    for (std::size_t u = 1; u < rows; ++u)
        std::memmove(base + u * n, base + u * row_step, n * sizeof(float));
}

namespace {

// Rows of a piece of the packing at least, so that the rows copied aside
// stay a small share.
constexpr std::size_t fewest_pack_rows = 64;

std::size_t pieces_of(std::size_t rows, std::size_t wanted) {
    return std::max<std::size_t>(1, std::min(wanted, rows / fewest_pack_rows));
}

}  // namespace

std::size_t field_fft::pack_pieces(std::size_t workers) const {
    return pieces_of(lines_.size(), workers);
}

field_fft::pack_plan::pack_plan(std::size_t rows, std::size_t row_step, std::size_t pieces)
    : n_(rows), row_step_(row_step) {
    pieces = pieces_of(rows, pieces);
    for (std::size_t p = 0; p < pieces; ++p) first_.push_back(rows * p / pieces);
    first_.push_back(rows);
    std::size_t at = 0;
    for (std::size_t p = 0; p < pieces; ++p) {
        saved_at_.push_back(at);
        at += (first_[p + 1] - first_saved(p)) * n_;
    }
    saved_.resize(at);
}

std::size_t field_fft::pack_plan::first_saved(std::size_t p) const {
    // The next piece writes from its first row's new place, next * n, on;
    // the last piece has none after it.
    const std::size_t next = first_[p + 1];
    if (p + 1 == pieces()) return next;
    std::size_t u = next;
    while (u > first_[p] && (u - 1) * row_step_ + n_ > next * n_) --u;
    return u;
}

void field_fft::pack_plan::save(float* base, std::size_t p) const {
    float* to = saved_.data() + saved_at_[p];
    for (std::size_t u = first_saved(p); u < first_[p + 1]; ++u, to += n_)
        std::memcpy(to, base + u * row_step_, n_ * sizeof(float));
}

void field_fft::pack_plan::move(float* base, std::size_t p) const {
    const std::size_t kept = first_saved(p);
    for (std::size_t u = std::max<std::size_t>(first_[p], 1); u < kept; ++u)
        std::memmove(base + u * n_, base + u * row_step_, n_ * sizeof(float));
    const float* from = saved_.data() + saved_at_[p];
    for (std::size_t u = kept; u < first_[p + 1]; ++u, from += n_)
        std::memcpy(base + u * n_, from, n_ * sizeof(float));
}

}  // namespace hevrit
