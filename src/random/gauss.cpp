// Gaussian deviates as a scaled sum of four uniform draws.
#include "random/gauss.h"

#include <cmath>

#include "random/ranmar.h"

double gauss_scale = 0.0;
double gauss_add = 0.0;
double gauss_fac = 0.0;

void init_gauss(int seed) {
    gauss_scale = std::pow(2.0, 15.0) - 1.0;
    gauss_add = std::sqrt(12.0);
    gauss_fac = (gauss_add + gauss_add) / (4.0 * gauss_scale);
    split_seed(seed);
}

double gauss() {
    double sum = 0.0;
    for (int i = 0; i < 4; ++i) sum += static_cast<double>(ran1()) * 32767.0;
    return gauss_fac * sum - gauss_add;
}
