// The complex FFT over FFTW's single-precision split-array guru interface,
// which reaches real and imaginary parts through any stride and so works in
// place on the interleaved mesh without a copy.
#include "synthesis/transform.h"

#include <fftw3.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

namespace {

struct plan_deleter {
    void operator()(fftwf_plan_s* p) const { fftwf_destroy_plan(p); }
};
using plan_ptr = std::unique_ptr<fftwf_plan_s, plan_deleter>;

}  // namespace

int fftnf(int ndim, const int dims[], float re[], float im[], int sign, double scaling) {
    if (ndim < 1) {
        std::fputs("Error: fftnf() - dimension error\n", stderr);
        return -1;
    }
    const int stride = std::abs(sign);
    std::size_t total = 1;
    // FFTW takes the dimensions slowest first; dims[0] is the fastest here.
    std::vector<fftwf_iodim> iodims(static_cast<std::size_t>(ndim));
    std::size_t step = static_cast<std::size_t>(stride);
    for (int d = 0; d < ndim; ++d) {
        if (dims[d] < 1) {
            std::fputs("Error: fftnf() - dimension error\n", stderr);
            return -1;
        }
        fftwf_iodim& io = iodims[static_cast<std::size_t>(ndim - 1 - d)];
        io.n = dims[d];
        if (step > static_cast<std::size_t>(INT32_MAX)) {
            // FFTW's strides are ints; a longer array is out of its reach.
            std::fputs("Error: fftradixf() - insufficient memory.\n", stderr);
            return -1;
        }
        io.is = io.os = static_cast<int>(step);
        step *= static_cast<std::size_t>(dims[d]);
        total *= static_cast<std::size_t>(dims[d]);
    }
    // A positive sign is the backward transform: FFTW's split interface
    // computes it with the roles of the two parts exchanged.
    float* ri = sign < 0 ? re : im;
    float* ii = sign < 0 ? im : re;
    // FFTW_ESTIMATE: the plan depends only on sizes, strides and alignment,
    // never on timing, so every run rounds the same way.
    plan_ptr plan(fftwf_plan_guru_split_dft(ndim, iodims.data(), 0, nullptr, ri, ii, ri, ii,
                                            FFTW_ESTIMATE));
    if (!plan) {
        std::fputs("Error: fftradixf() - insufficient memory.\n", stderr);
        return -1;
    }
    fftwf_execute(plan.get());
    if (scaling != 0.0 && scaling != 1.0) {
        for (std::size_t k = 0; k < total; ++k) {
            const std::size_t at = k * static_cast<std::size_t>(stride);
            re[at] = static_cast<float>(static_cast<double>(re[at]) * scaling);
            im[at] = static_cast<float>(static_cast<double>(im[at]) * scaling);
        }
    }
    return 0;
}
