// The uniform random stream every random quantity of a run is drawn from:
// a lagged Fibonacci table of 97 values combined with an arithmetic sequence,
// exact in single precision, seeded once per run. The run owns the stream
// as an object; the stages that draw from it take it by reference, in their
// fixed order.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>

#include "core/error.h"

namespace hevrit {

// The constants of the Gaussian deviates: 2^15 - 1, sqrt(12), and the
// factor 2 * sqrt(12) / (4 * (2^15 - 1)).
inline const double gauss_scale = 32767.0;
inline const double gauss_add = std::sqrt(12.0);
inline const double gauss_fac = (gauss_add + gauss_add) / (4.0 * gauss_scale);

class random_stream {
   public:
    // Seeds the stream from two seeds, ij in 0..31328 and kl in 0..30081;
    // anything else is refused with both range lines.
    static result<random_stream> from_seeds(int ij, int kl);
    // Derives the two seeds from any int (the products wrap at 32 bits) and
    // seeds the stream. A seed and its negation give the same stream; the
    // few seeds whose wrapped product is -2^31 are refused as out of range.
    static result<random_stream> from_seed(int seed);

    // One uniform draw in [0, 1), a multiple of 2^-24.
    float next();

    // The next count draws, in order, into out: the same values as count
    // calls of next(), faster.
    void fill(float* out, std::size_t count);

    // One deviate in [-sqrt(12), sqrt(12)) with mean 0 and variance 1;
    // consumes exactly four draws.
    double gauss();

    // Moves the stream on by draws draws, as that many calls of next()
    // would, in time that grows with the logarithm of draws (a fraction of
    // a millisecond for any count) instead of with draws.
    void skip(std::uint64_t draws);

    // The generator's whole state, for tools that compute a state many
    // draws ahead instead of drawing up to it (bench/jump_bench).
    struct state {
        float u[98] = {};  // the lag table, indices 1..97
        float c = 0.0f;
        float cd = 0.0f;
        float cm = 0.0f;
        int i97 = 0;
        int j97 = 0;
    };
    const state& current() const { return st_; }
    // A stream that continues from st, which must be a state some stream
    // has been in.
    static random_stream resume(const state& st) {
        random_stream r;
        r.st_ = st;
        return r;
    }

   private:
    random_stream() = default;
    state st_;
};

// A seed in 0..999999 made from the calendar clock, for runs that give none.
result<int> seed_from_clock();

}  // namespace hevrit
