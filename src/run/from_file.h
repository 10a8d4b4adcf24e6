// The heightfield of -from: read once while the command line is checked,
// handed to the mesh when generation starts.
#pragma once

#include <string>

#include "synthesis/mesh.h"

// Reads the file; on any refusal prints the reason on standard output and
// ends the run with status 1. Returns the side of the square field.
int load_field_file(const std::string& name);

// Allocates the mesh for the loaded n x n field (with the allocation line
// the synthesis prints, or its failure) and puts file line y, position x
// into the real part of sample x*n + y, which is how the writers lay the
// field out again. The loaded copy is released.
void take_loaded_field(complex_mesh& mesh, int n);
