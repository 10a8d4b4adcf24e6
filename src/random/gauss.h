// Approximately normal deviates built from four uniform draws, and the
// seeding of the run's one random stream.
#pragma once

extern double gauss_scale;  // 2^15 - 1
extern double gauss_add;    // sqrt(12)
extern double gauss_fac;    // 2 * gauss_add / (4 * gauss_scale)

// Sets the Gaussian constants, then seeds the uniform stream from seed.
void init_gauss(int seed);

// One deviate in [-sqrt(12), sqrt(12)) with mean 0 and variance 1; consumes
// exactly four ran1 draws.
double gauss();
