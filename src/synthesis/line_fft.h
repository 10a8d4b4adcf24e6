// One-dimensional forward DFTs of any length, computed on a group of
// independent lines at once with bits that do not depend on the machine:
// every line goes through exactly the same single-precision additions and
// multiplications in the same order, whatever the vector unit does with the
// lanes, and the twiddle factors come from basic double arithmetic alone.
// Standard headers only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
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
// costs p operations per element and stage; a length with a prime factor
// above chirp_prime is instead transformed as a convolution with a chirp
// (Bluestein), through two power-of-two transforms of at least 2n - 1.
class line_fft {
   public:
    static constexpr std::size_t chirp_prime = 17;

    explicit line_fft(std::size_t n);

    std::size_t size() const { return n_; }

    // Elements every work array must have room for: size(), or the chirp
    // convolution's length.
    std::size_t buffer_length() const { return buffer_; }

    // Floats of the scratch array every call needs beside the two line
    // buffers (the sums of a general odd radix).
    std::size_t odd_scratch_floats() const { return odd_scratch_; }

    // Transforms the line_lanes lines held in (a_re, a_im): element k of
    // line l at k * line_lanes + l, k < size(). Each of the four arrays has
    // room for buffer_length() * line_lanes floats, odd_scratch for
    // odd_scratch_floats(); none may overlap. Returns the array pair holding
    // the result (its first size() elements): false for a, true for b.
    bool forward(float* a_re, float* a_im, float* b_re, float* b_im, float* odd_scratch) const;

   private:
    void plan_stages();
    bool mixed_forward(float* a_re, float* a_im, float* b_re, float* b_im,
                       float* odd_scratch) const;
    bool chirp_forward(float* a_re, float* a_im, float* b_re, float* b_im) const;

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
    // The chirp route: a power-of-two plan of length m >= 2n - 1, the chirp
    // e^(i pi k^2 / n) for k < n and the transform of the chirp laid out
    // for a circular convolution of length m.
    std::size_t buffer_;
    std::shared_ptr<const line_fft> chirp_fft_;
    std::vector<float> chirp_re_;
    std::vector<float> chirp_im_;
    std::vector<float> kernel_re_;
    std::vector<float> kernel_im_;
};

// The buffers for transforming groups of lines: two groups of
// len * line_lanes complex values and a plan's odd-radix scratch.
struct line_buffers {
    float* a_re;
    float* a_im;
    float* b_re;
    float* b_im;
    float* odd;
};

// The room of one worker's line_buffers, owned by the call that shares out
// the lines (one per worker), so the blocks a worker takes in turn reuse it.
class line_scratch {
   public:
    line_buffers take(std::size_t len, std::size_t odd_floats);

   private:
    std::vector<float> floats_;
};

}  // namespace hevrit
