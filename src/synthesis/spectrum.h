// The random power-law spectrum, band by band, and its transform into the
// raw heightfield.
#pragma once

#include "synthesis/mesh.h"

// Allocates mesh for n x n samples, adds every dimension band of run_params,
// applies the active filters and transforms it in place. Returns the
// transform's status (0 or -1). An allocation failure ends the process.
int spectral_synthesis(complex_mesh& mesh, int n);

// Adds one band with h = 3 - D and weight s to the spectrum in place.
void add_band(complex_mesh& mesh, int n, double h, double s);
