// One-dimensional forward DFTs of any length, computed on a group of
// independent lines at once with bits that do not depend on the machine:
// every line goes through exactly the same single-precision additions and
// multiplications in the same order, whatever the vector unit does with the
// lanes, and the twiddle factors come from basic double arithmetic alone.
// Standard headers only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace hevrit {

// Lines transformed together. Element k of line l of a group sits at
// k * line_lanes + l of its real and its imaginary array, so the arithmetic
// of one element is a plain loop over the lanes that the compiler may turn
// into vector instructions of any width without changing a bit.
inline constexpr std::size_t line_lanes = 8;

// cos(2 pi k / n) and sin(2 pi k / n) in double precision, from the exact
// octant reduction of the rational turn k / n and fixed polynomials: the
// same bits on every IEEE machine. n > 0.
void turn_cos_sin(std::uint64_t k, std::uint64_t n, double& c, double& s);

// A plan for the forward, unnormalised DFT  y[j] = sum_k x[k] e^(-2 pi i jk/n)
// of length n on line_lanes lines: a self-sorting mixed-radix transform
// (radices 4, 2, 3, 5 and any odd prime, in that order). A prime factor p
// costs p operations per element and stage, so large prime factors are slow.
class line_fft {
   public:
    explicit line_fft(std::size_t n);

    std::size_t size() const { return n_; }

    // Floats of the scratch array every call needs beside the two line
    // buffers (the sums of a general odd radix).
    std::size_t odd_scratch_floats() const { return odd_scratch_; }

    // Transforms the line_lanes lines held in (a_re, a_im), each array
    // size() * line_lanes floats. (b_re, b_im) are work arrays of the same
    // size and odd_scratch holds odd_scratch_floats(); none may overlap.
    // Returns the array pair holding the result: false for a, true for b.
    bool forward(float* a_re, float* a_im, float* b_re, float* b_im, float* odd_scratch) const;

   private:
    struct stage {
        int radix;
        std::size_t m;           // butterflies per sub-sequence: n_stage / radix
        std::size_t s;           // interleaved sub-sequences: n / n_stage
        std::size_t twiddle_at;  // first of its (radix - 1) * m twiddles
        std::size_t odd_at;      // first of its odd-radix constants
    };

    std::size_t n_;
    std::size_t odd_scratch_ = 0;
    std::vector<stage> stages_;
    // Per stage, for butterfly j and output r = 1 .. radix - 1, the twiddle
    // e^(-2 pi i r j / n_stage) at twiddle_at + j * (radix - 1) + r - 1.
    std::vector<float> tw_re_;
    std::vector<float> tw_im_;
    // Per general odd stage of radix p and h = (p - 1) / 2:
    // cos and sin of 2 pi (t r mod p) / p at odd_at + (r - 1) * h + t - 1.
    std::vector<float> odd_cos_;
    std::vector<float> odd_sin_;
};

// A thread's buffers for transforming groups of lines: two groups of
// len * line_lanes complex values and a plan's odd-radix scratch. They live
// as long as the thread, so the blocks a thread takes in turn reuse them.
struct line_buffers {
    float* a_re;
    float* a_im;
    float* b_re;
    float* b_im;
    float* odd;
};
line_buffers thread_line_buffers(std::size_t len, std::size_t odd_floats);

}  // namespace hevrit
