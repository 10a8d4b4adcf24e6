// The stages of a distributed run, each working on this process's slab and
// meeting the other processes where the whole field decides.
#pragma once

#include "distributed/slab.h"

// The whole generation sequence: seed, spectrum, filters, transform,
// shaping, craters, normalisation and peak. Console text on rank 0 only. On
// return the slab holds its lines of the finished field and
// run_params.shift_x, shift_y are set on every process.
void generate_distributed(slab& s);

// Allocates the slab, adds the bands, applies the filters and transforms.
// Every failure ends the run on every process.
void synthesise_distributed(slab& s);

// Adds one band with h = 3 - D and weight s to the held spectrum lines.
void add_band_distributed(slab& s, double h, double weight);

// The spectral filter of the given kind on the held spectrum lines.
void filter_distributed(slab& s, double freq, double shape, int kind);

// Stamps count craters into the held field lines, the [-1, 1] field.
void add_craters_distributed(slab& s, int count, int wrap, double depth_scale, double size_scale);

// Writes the file of output_params from the held field lines. Every failure
// ends the run on every process.
void save_distributed(slab& s);
