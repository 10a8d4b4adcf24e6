// What the programs print before a run: the mesh-size advisory and the
// settings echo.
#pragma once

#include <string>

namespace hevrit {

struct command_line;

// The advisory for a mesh size slow for the transform (a large prime
// factor), or nothing.
std::string advisory_text(int n);

// The settings echo printed before the run; it ends without a line break,
// which the seed line of the run supplies.
std::string echo_text(const command_line& c);

}  // namespace hevrit
