// The complex FFT as passes of one-dimensional transforms, one pass per
// dimension, each cut into groups of line_lanes lines that the worker
// threads share out. A line's arithmetic does not depend on the group or
// the thread that takes it, so neither do the result's bits.
#include "synthesis/transform.h"

#include <cstdlib>
#include <vector>

#include "synthesis/field_fft.h"
#include "synthesis/line_fft.h"

namespace hevrit {

namespace {

constexpr std::size_t L = line_lanes;

// Transforms every line along one dimension of length len: line t of the
// pass starts at float (i + o * inner * len) * stride, where i = t % inner
// and o = t / inner, and its elements are inner * stride floats apart.
void transform_dimension(std::size_t len, std::size_t inner, std::size_t total, std::size_t stride,
                         float* ri, float* ii, worker_pool& pool) {
    const line_fft plan(len);
    const std::size_t lines = total / len;
    const std::size_t step = inner * stride;
    std::vector<line_scratch> scratch(static_cast<std::size_t>(pool.size()));
    pool.for_each_block_on_workers(block_count(lines, L), [&](std::size_t g, std::size_t worker) {
        const line_buffers w =
            scratch[worker].take(plan.buffer_length(), plan.odd_scratch_floats());
        const std::size_t t0 = g * L;
        const std::size_t lanes = lines - t0 < L ? lines - t0 : L;
        std::size_t start[L];
        for (std::size_t l = 0; l < lanes; ++l) {
            const std::size_t t = t0 + l;
            start[l] = (t % inner + t / inner * inner * len) * stride;
        }
        for (std::size_t k = 0; k < len; ++k)
            for (std::size_t l = 0; l < L; ++l) {
                const bool here = l < lanes;
                w.a_re[k * L + l] = here ? ri[start[l] + k * step] : 0.0f;
                w.a_im[k * L + l] = here ? ii[start[l] + k * step] : 0.0f;
            }
        const bool in_b = plan.forward(w.a_re, w.a_im, w.b_re, w.b_im, w.odd);
        const float* yr = in_b ? w.b_re : w.a_re;
        const float* yi = in_b ? w.b_im : w.a_im;
        for (std::size_t k = 0; k < len; ++k)
            for (std::size_t l = 0; l < lanes; ++l) {
                ri[start[l] + k * step] = yr[k * L + l];
                ii[start[l] + k * step] = yi[k * L + l];
            }
    });
}

}  // namespace

int fftnf(int ndim, const int dims[], float re[], float im[], int sign, worker_pool& pool) {
    if (ndim < 1) return -1;
    std::size_t total = 1;
    for (int d = 0; d < ndim; ++d) {
        if (dims[d] < 1) return -1;
        total *= static_cast<std::size_t>(dims[d]);
    }
    const auto stride = static_cast<std::size_t>(std::abs(sign));
    // A positive sign is the backward transform: the forward one with the
    // roles of the two parts exchanged.
    float* ri = sign < 0 ? re : im;
    float* ii = sign < 0 ? im : re;
    std::size_t inner = 1;
    for (int d = 0; d < ndim; ++d) {
        const auto len = static_cast<std::size_t>(dims[d]);
        if (len > 1) transform_dimension(len, inner, total, stride, ri, ii, pool);
        inner *= len;
    }
    return 0;
}

void transform_real_parts(complex_mesh& mesh, int n, worker_pool& pool, progress_sink& progress) {
    const field_fft plan(n);
    const auto lines = static_cast<std::size_t>(n);
    const stage_progress stage(progress, progress_stage::transform,
                               plan.first_blocks(lines) + plan.second_blocks(lines));
    plan.run(mesh.samples(), static_cast<std::size_t>(pool.size()),
             [&](std::size_t count, auto&& body) {
                 pool.for_each_block_on_workers(count, [&](std::size_t b, std::size_t worker) {
                     body(b, worker);
                     stage.add(1);
                 });
             });
}

}  // namespace hevrit
