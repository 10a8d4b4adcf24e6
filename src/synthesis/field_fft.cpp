// The half-spectrum route: a column pass that forms H on columns 0 .. n/2
// and transforms them, then a row pass of complex-to-real transforms. Each
// block gathers line_lanes lines into a thread's own buffers, transforms
// them there and scatters the results back, so the mesh is read and
// written once per pass in runs of whole cache lines.
#include "synthesis/field_fft.h"

#include <algorithm>

namespace {

constexpr std::size_t L = line_lanes;

// A thread's buffers: two line groups and the odd-radix sums. They live as
// long as the thread, so the blocks a thread takes reuse them.
struct workspace {
    std::vector<float> floats;
    float* a_re = nullptr;
    float* a_im = nullptr;
    float* b_re = nullptr;
    float* b_im = nullptr;
    float* odd = nullptr;

    void fit(std::size_t len, std::size_t odd_floats) {
        const std::size_t group = len * L;
        if (floats.size() < 4 * group + odd_floats) floats.resize(4 * group + odd_floats);
        a_re = floats.data();
        a_im = a_re + group;
        b_re = a_im + group;
        b_im = b_re + group;
        odd = b_im + group;
    }
};

workspace& thread_workspace(std::size_t len, std::size_t odd_floats) {
    thread_local workspace w;
    w.fit(len, odd_floats);
    return w;
}

}  // namespace

field_fft::field_fft(int n)
    : n_(n),
      un_(static_cast<std::size_t>(n)),
      half_(static_cast<std::size_t>(n) / 2),
      even_(n % 2 == 0),
      columns_(static_cast<std::size_t>(n)),
      rows_(n % 2 == 0 ? static_cast<std::size_t>(n) / 2 : static_cast<std::size_t>(n)) {
    if (!even_) return;
    pack_re_.resize(half_);
    pack_im_.resize(half_);
    for (std::size_t k = 0; k < half_; ++k) {
        double c = 0.0;
        double s = 0.0;
        turn_cos_sin(k, un_, c, s);
        pack_re_[k] = static_cast<float>(c);
        pack_im_[k] = static_cast<float>(-s);
    }
}

std::size_t field_fft::column_blocks() const {
    return (half_ + 1 + L - 1) / L;
}

std::size_t field_fft::row_blocks() const {
    return (un_ + L - 1) / L;
}

void field_fft::column_block(float* samples, std::size_t b) const {
    const std::size_t n = un_;
    const std::size_t v0 = b * L;
    const std::size_t lanes = std::min(L, half_ + 1 - v0);
    workspace& w = thread_workspace(n, columns_.odd_scratch_floats());
    // H(x, v) = (X(x, v) + conj(X(-x, -v))) / 2. The mirrors -v of these
    // columns lie at n/2 or above, where no other block writes.
    for (std::size_t x = 0; x < n; ++x) {
        const float* row = samples + 2 * x * n;
        const float* mirror = samples + 2 * (x == 0 ? 0 : n - x) * n;
        float* hr = w.a_re + x * L;
        float* hi = w.a_im + x * L;
        for (std::size_t l = 0; l < lanes; ++l) {
            const std::size_t v = v0 + l;
            const std::size_t vm = v == 0 ? 0 : n - v;
            hr[l] = (row[2 * v] + mirror[2 * vm]) * 0.5f;
            hi[l] = (row[2 * v + 1] - mirror[2 * vm + 1]) * 0.5f;
        }
        for (std::size_t l = lanes; l < L; ++l) hr[l] = hi[l] = 0.0f;
    }
    const bool in_b = columns_.forward(w.a_re, w.a_im, w.b_re, w.b_im, w.odd);
    const float* gr = in_b ? w.b_re : w.a_re;
    const float* gi = in_b ? w.b_im : w.a_im;
    for (std::size_t u = 0; u < n; ++u) {
        float* row = samples + 2 * (u * n + v0);
        for (std::size_t l = 0; l < lanes; ++l) {
            row[2 * l] = gr[u * L + l];
            row[2 * l + 1] = gi[u * L + l];
        }
    }
}

void field_fft::row_block(float* samples, std::size_t b) const {
    const std::size_t n = un_;
    const std::size_t u0 = b * L;
    const std::size_t lanes = std::min(L, n - u0);
    const std::size_t len = rows_.size();
    workspace& w = thread_workspace(len, rows_.odd_scratch_floats());
    const float* rows[L];
    for (std::size_t l = 0; l < lanes; ++l) rows[l] = samples + 2 * (u0 + l) * n;

    // Each row's spectrum G(v), v = 0 .. n/2, is Hermitian: G(-v) =
    // conj(G(v)), with G(0) and, for even n, G(n/2) real (their imaginary
    // parts are rounding noise and are left out).
    if (even_) {
        // For even n the n real outputs are the real and imaginary parts of
        // an n/2-point transform of Z(k) = E(k) + i O(k): E(k) = G(k) +
        // G(k + n/2) transforms into the even outputs, O(k) = (G(k) -
        // G(k + n/2)) e^(-2 pi i k/n) into the odd ones, and G(k + n/2) =
        // conj(G(n/2 - k)).
        const std::size_t m = half_;
        for (std::size_t l = 0; l < lanes; ++l) {
            const float g0 = rows[l][0];
            const float gm = rows[l][2 * m];
            w.a_re[l] = g0 + gm;
            w.a_im[l] = g0 - gm;
        }
        for (std::size_t k = 1; k < m; ++k) {
            const float wr = pack_re_[k];
            const float wi = pack_im_[k];
            float* zr = w.a_re + k * L;
            float* zi = w.a_im + k * L;
            for (std::size_t l = 0; l < lanes; ++l) {
                const float* row = rows[l];
                const float gr = row[2 * k], gi = row[2 * k + 1];
                const float cr = row[2 * (m - k)], ci = -row[2 * (m - k) + 1];
                const float er = gr + cr, ei = gi + ci;
                const float dr = gr - cr, di = gi - ci;
                const float or_ = dr * wr - di * wi;
                const float oi = dr * wi + di * wr;
                zr[l] = er - oi;
                zi[l] = ei + or_;
            }
        }
    } else {
        for (std::size_t l = 0; l < lanes; ++l) {
            w.a_re[l] = rows[l][0];
            w.a_im[l] = 0.0f;
        }
        for (std::size_t v = 1; v <= half_; ++v) {
            float* pr = w.a_re + v * L;
            float* pi = w.a_im + v * L;
            float* qr = w.a_re + (n - v) * L;
            float* qi = w.a_im + (n - v) * L;
            for (std::size_t l = 0; l < lanes; ++l) {
                const float gr = rows[l][2 * v], gi = rows[l][2 * v + 1];
                pr[l] = gr;
                pi[l] = gi;
                qr[l] = gr;
                qi[l] = -gi;
            }
        }
    }
    for (std::size_t k = 0; k < len; ++k)
        for (std::size_t l = lanes; l < L; ++l) w.a_re[k * L + l] = w.a_im[k * L + l] = 0.0f;

    const bool in_b = rows_.forward(w.a_re, w.a_im, w.b_re, w.b_im, w.odd);
    const float* fr = in_b ? w.b_re : w.a_re;
    const float* fi = in_b ? w.b_im : w.a_im;
    for (std::size_t l = 0; l < lanes; ++l) {
        float* row = samples + 2 * (u0 + l) * n;
        if (even_) {
            for (std::size_t k = 0; k < len; ++k) {
                row[4 * k] = fr[k * L + l];
                row[4 * k + 2] = fi[k * L + l];
            }
        } else {
            for (std::size_t k = 0; k < len; ++k) row[2 * k] = fr[k * L + l];
        }
    }
}
