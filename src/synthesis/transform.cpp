// The complex FFT over FFTW's single-precision split-array guru interface,
// which reaches real and imaginary parts through any stride and so works in
// place on the interleaved mesh without a copy. A two-dimensional transform
// runs as two passes of one-dimensional transforms, along the fast index and
// then along the slow one, each cut into fixed blocks of lines that the
// worker threads share out; the blocks do not depend on the thread count, so
// neither do the result's bits.
#include "synthesis/transform.h"

#include <fftw3.h>

#include <cassert>
#include <cstdint>
#include <cstdlib>
#include <memory>

namespace hevrit {

namespace {

struct plan_deleter {
    void operator()(fftwf_plan_s* p) const { fftwf_destroy_plan(p); }
};
using plan_ptr = std::unique_ptr<fftwf_plan_s, plan_deleter>;

constexpr std::size_t int_max = static_cast<std::size_t>(INT32_MAX);

// Lines per block. A multiple of 16 keeps every full block at the alignment
// (modulo 64 bytes) of the first, as executing a plan on new arrays demands.
// A block of columns spans a few cache lines per row, so the column pass uses
// every line it fetches; wider blocks measured no faster.
constexpr std::size_t row_block = 64;
constexpr std::size_t column_block = 32;

// FFTW_ESTIMATE: the plan depends only on sizes, strides and alignment,
// never on timing, so every run rounds the same way.
plan_ptr plan_lines(int len, std::size_t lines, std::size_t elem_step, std::size_t line_step,
                    float* ri, float* ii) {
    fftwf_iodim dim{len, static_cast<int>(elem_step), static_cast<int>(elem_step)};
    fftwf_iodim loop{static_cast<int>(lines), static_cast<int>(line_step),
                     static_cast<int>(line_step)};
    return plan_ptr(fftwf_plan_guru_split_dft(1, &dim, 1, &loop, ri, ii, ri, ii, FFTW_ESTIMATE));
}

// Transforms `lines` lines of len elements in place: line t starts
// t * line_step floats in, its elements elem_step floats apart. Blocks of
// block_lines lines, the last one possibly shorter, go to the workers.
bool transform_lines(int len, std::size_t lines, std::size_t elem_step, std::size_t line_step,
                     std::size_t block_lines, float* ri, float* ii, worker_pool& pool) {
    const std::size_t full = lines / block_lines;
    const std::size_t tail = lines % block_lines;
    // Planning is not thread-safe; it happens here, before the workers start.
    plan_ptr full_plan;
    plan_ptr tail_plan;
    if (full > 0) {
        full_plan = plan_lines(len, block_lines, elem_step, line_step, ri, ii);
        if (!full_plan) return false;
    }
    const std::size_t tail_at = full * block_lines * line_step;
    if (tail > 0) {
        tail_plan = plan_lines(len, tail, elem_step, line_step, ri + tail_at, ii + tail_at);
        if (!tail_plan) return false;
    }
    pool.for_each_block(full + (tail > 0 ? 1 : 0), [&](std::size_t b) {
        const std::size_t at = b * block_lines * line_step;
        fftwf_plan plan = b < full ? full_plan.get() : tail_plan.get();
        fftwf_execute_split_dft(plan, ri + at, ii + at, ri + at, ii + at);
    });
    return true;
}

}  // namespace

int fftnf(int ndim, const int dims[], float re[], float im[], int sign, worker_pool& pool) {
    assert(ndim == 2);
    const auto stride = static_cast<std::size_t>(std::abs(sign));
    std::size_t reach = stride;
    for (int d = 0; d < ndim; ++d) {
        // FFTW's strides are ints; a longer array is out of its reach.
        if (dims[d] < 1 || reach > int_max) return -1;
        reach *= static_cast<std::size_t>(dims[d]);
    }
    // A positive sign is the backward transform: FFTW's split interface
    // computes it with the roles of the two parts exchanged.
    float* ri = sign < 0 ? re : im;
    float* ii = sign < 0 ? im : re;
    const auto n0 = static_cast<std::size_t>(dims[0]);
    const auto n1 = static_cast<std::size_t>(dims[1]);
    const bool done = transform_lines(dims[0], n1, stride, n0 * stride, row_block, ri, ii, pool) &&
                      transform_lines(dims[1], n0, n0 * stride, stride, column_block, ri, ii, pool);
    return done ? 0 : -1;
}

}  // namespace hevrit
