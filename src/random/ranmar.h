// The uniform random stream every random quantity of a run is drawn from:
// a lagged Fibonacci table of 97 values combined with an arithmetic sequence,
// exact in single precision, seeded once per run.
#pragma once

#include <cstddef>

struct ran1_state_record {
    float u[98] = {};  // the lag table, indices 1..97
    float c = 0.0f;
    float cd = 0.0f;
    float cm = 0.0f;
    int i97 = 0;
    int j97 = 0;
    int ready = 0;
};

extern ran1_state_record ran1_state;

// Fills the generator from two seeds, ij in 0..31328 and kl in 0..30081.
// Out-of-range seeds print both range lines on standard output and end the
// process with status 1.
void seed_ran1(int ij, int kl);

// One uniform draw in [0, 1), a multiple of 2^-24. Ends the process with
// status 1 when the generator was never seeded.
float ran1();

// The next count draws of the stream, in order, into out: the same values
// as count calls of ran1, faster. Ends the process like ran1 when the
// generator was never seeded.
void ran1_fill(float* out, std::size_t count);

// Derives the two seeds from any int (the products wrap at 32 bits) and
// seeds the generator. A seed and its negation give the same stream.
void split_seed(int seed);

// Makes a seed in 0..999999 from the calendar clock and stores it in
// run_params.seed.
void seed_from_clock();
