// The two-dimensional transform of the synthesis: the real parts of the
// forward, unnormalised DFT of an n x n complex array, in place on the
// interleaved mesh layout, with the same bits on every machine and for any
// sharing of the work. Standard headers only; the caller brings the threads.
//
// Only the real parts are wanted, and the real part of the DFT of X is the
// DFT of X's Hermitian part H[k] = (X[k] + conj(X[-k])) / 2 (k and -k taken
// in both dimensions), which is real. So the columns 0 .. n/2 of H are
// transformed as complex lines and then every row, whose spectrum is now
// Hermitian, by a complex-to-real transform: about half the arithmetic and
// memory traffic of the complex transform.
#pragma once

#include <cstddef>
#include <vector>

#include "synthesis/line_fft.h"

class field_fft {
   public:
    // A plan for n x n arrays, n >= 1.
    explicit field_fft(int n);

    int size() const { return n_; }

    // The work comes in two passes of independent blocks: every column
    // block must be done before any row block starts. Within a pass the
    // blocks touch disjoint samples and may run in any order on any
    // threads; each line's arithmetic is the same whichever block or thread
    // takes it.
    std::size_t column_blocks() const;
    std::size_t row_blocks() const;

    // samples: the array, sample (x, y) with its real part at float
    // 2 (x n + y) and its imaginary part right after it; x is the slow
    // index. After both passes the real parts hold the real parts of
    //   F(u, v) = sum_(x, y) X(x, y) e^(-2 pi i (u x + v y) / n)
    // at (u, v); the imaginary parts hold scratch values.
    void column_block(float* samples, std::size_t b) const;
    void row_block(float* samples, std::size_t b) const;

    // Both passes through for_each_block(count, body), which must call
    // body(b) once for every b in [0, count) and return when all are done.
    template <class ForEach>
    void run(float* samples, ForEach&& for_each_block) const {
        for_each_block(column_blocks(), [&](std::size_t b) { column_block(samples, b); });
        for_each_block(row_blocks(), [&](std::size_t b) { row_block(samples, b); });
    }

   private:
    int n_;
    std::size_t un_;
    std::size_t half_;  // columns 0 .. half_ carry the half spectrum
    bool even_;
    line_fft columns_;  // length n
    line_fft rows_;     // length n / 2 for even n (two real outputs per element), else n
    // e^(-2 pi i k / n), k < n / 2: the odd half's shift in the even case.
    std::vector<float> pack_re_;
    std::vector<float> pack_im_;
};
