// The generation sequence: seed, synthesise, shape, crater, normalise and
// find the peak.
#pragma once

#include "synthesis/mesh.h"

// Runs the whole sequence on a mesh it has spectral_synthesis create. On
// return the real parts lie in [0, 1], output_params.seed holds the seed used
// and run_params.shift_x, shift_y are set.
void generate_field(complex_mesh& mesh, int n);

// Maps the real parts of the n*n samples linearly onto [lo, hi]. The smallest
// sample lands exactly on lo. A constant field is set to lo everywhere.
void rescale_field(complex_mesh& mesh, int n, float lo, float hi);

// Raises every non-zero real part to power, keeping its sign; zeros stay 0.
void exponent_field(complex_mesh& mesh, int n, double power);

// 1 for x > 0, -1 for x < 0, 0 otherwise (zero or not a number).
double sign_of(double x);

// Position of the highest real part; the first in scan order on ties.
void find_peak(const complex_mesh& mesh, int n, int& px, int& py);

// The crater count of a mesh size and density, truncated toward zero.
// Returns false when it does not fit an int.
bool crater_count(int n, double density, int& count);
