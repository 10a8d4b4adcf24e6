// Impact craters stamped into the [-1, 1] field, drawn from the run's one
// random stream.
#pragma once

#include "synthesis/mesh.h"

extern double rim_radius;  // normalised radius of the rim crest
extern double rim_height;  // profile height at the rim crest

// Makes count craters one after another in the real parts of the mesh; the
// imaginary parts become a copy of the field before the first crater.
void add_craters(complex_mesh& mesh, int count, int n, int wrap, double depth_scale,
                 double size_scale);

// Crater height at squared normalised radius v; valid once add_craters has
// set rim_radius and rim_height.
double crater_profile(double v);

// Share of the current terrain that remains at squared normalised radius v.
double crater_blend(double v);
