// The two-dimensional transform of the synthesis: the real parts of the
// forward, unnormalised DFT of an n x n complex array, with the same bits on
// every machine and for any sharing of the work. Standard headers only; the
// caller brings the threads (and, in the distributed program, the transpose
// between the passes).
//
// Only the real parts are wanted. The real part of the DFT of X is the DFT
// of X's Hermitian part H(x, y) = (X(x, y) + conj(X(-x, -y))) / 2, which is
// real. The first pass transforms every line x along y: P(x, v). The
// transform of H's line x along y is then Q(x, v) = (P(x, v) + conj(P(-x,
// v))) / 2, Hermitian in x for each v, and the second pass transforms
// each line v along x: a Hermitian line has a real transform, so one
// complex transform of Q(., v) + i Q(., v') yields the results of two lines
// v and v' at once. That is three quarters of the arithmetic of the complex
// transform, and every line of the second pass needs only its own values.
#pragma once

#include <cstddef>
#include <vector>

#include "synthesis/line_fft.h"

namespace hevrit {

// Lines in a float array: element k of line t has its real part at
// base[t * line_step + k * elem_step] and its imaginary part right after.
struct line_set {
    float* base;
    std::size_t lines;
    std::size_t elem_step;
    std::size_t line_step;
};

class field_fft {
   public:
    // A plan for lines of length n >= 1.
    explicit field_fft(int n);

    int size() const { return static_cast<int>(lines_.size()); }

    // Pass 1: the complex DFT in place of each line of the set (lines x,
    // elements y). Blocks of line_lanes lines.
    // w is the scratch of the thread that runs the block.
    std::size_t first_blocks(std::size_t lines) const;
    void first_block(const line_set& s, std::size_t b, line_scratch& w) const;

    // Pass 2, on the transposed view of pass 1's results (lines v,
    // elements x): the real parts of the DFT of each line's Hermitian part
    // go to the real parts of the line; its imaginary parts are left as
    // scratch. Blocks of 2 line_lanes lines; lines 2j and 2j + 1 of the set
    // share one complex transform, so a set split among processes must be
    // split at even line numbers to give the same bits.
    std::size_t second_blocks(std::size_t lines) const;
    void second_block(const line_set& s, std::size_t b, line_scratch& w) const;

    // The whole n x n array in place: sample (x, y) at float 2 (x n + y),
    // x the slow index. Afterwards the real part at (u, v) is that of
    //   F(u, v) = sum_(x, y) X(x, y) e^(-2 pi i (u x + v y) / n).
    // for_each_block(count, body) must call body(b, worker) once for every b
    // in [0, count), worker in [0, workers) and never the same for two
    // blocks at once, and return when all are done; the blocks of one pass
    // touch disjoint samples.
    template <class ForEach>
    void run(float* samples, std::size_t workers, ForEach&& for_each_block) const {
        const auto n = lines_.size();
        const line_set rows{samples, n, 2, 2 * n};
        const line_set columns{samples, n, 2 * n, 2};
        std::vector<line_scratch> scratch(workers);
        for_each_block(first_blocks(n),
                       [&](std::size_t b, std::size_t w) { first_block(rows, b, scratch[w]); });
        for_each_block(second_blocks(n),
                       [&](std::size_t b, std::size_t w) { second_block(columns, b, scratch[w]); });
    }

   private:
    line_fft lines_;
};

}  // namespace hevrit
