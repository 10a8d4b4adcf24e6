// The save loop: the field written line by line to the one output file, in
// the format that output_params selects, shifted when -peak was given.
#pragma once

#include "synthesis/mesh.h"

// Writes the n x n field. Returns after the file is complete and closed;
// every failure ends the process with status 1.
void save_field(const complex_mesh& mesh, int n);
