// Fluvial erosion of the shaped field: river channels cut by stream-power
// incision along the steepest-descent flow graph, solved implicitly, with
// every closed depression first filled so that all water reaches an outlet,
// and slopes steeper than a talus limit worn back.
#pragma once

#include <cstddef>

#include "synthesis/mesh.h"

struct erosion_settings {
    // Scales the incision of every step; 1 is the default look, 0 leaves
    // only the filling of depressions.
    double amount = 1.0;
    // Steepest slope a hillside keeps, in units of the field's height range
    // per field width (a slope of 1 rises the whole range over one width).
    double talus = 40.0;
    // Implicit steps the incision is split into; more steps follow the
    // channels' migration more closely at a proportional cost.
    int steps = 10;
};

// The largest mesh side erode_field accepts.
int erosion_max_side();

// Erodes the real parts of the n*n samples in place; the imaginary parts
// are used as scratch and left undefined. With wrap the field stays
// periodic and its lowest samples are the outlets (the sea every sample
// drains to); without it the border samples are the outlets. Outlets keep
// their heights; every other sample ends no higher than the depression-
// filled field and strictly higher than the sample it drains to, so no
// closed depression is left. Needs 3 <= n <= erosion_max_side() (smaller
// fields are left as they are; larger ones return false, untouched).
// Allocates two arrays of n*n 32-bit words.
bool erode_field(complex_mesh& mesh, int n, bool wrap, const erosion_settings& s);
