// What a writer over a library (PNG, TIFF, EXR) is told of the file it
// writes: the settings of the run, and the picture's side and place in the
// written field, so that a tile knows where it lies.
#pragma once

#include <cstdint>
#include <optional>

#include "core/settings.h"

namespace hevrit {

struct library_file {
    const settings& s;
    unsigned side;  // samples per line, and lines
    // The written field's line and position the picture's first sample
    // shows: 0, 0 for the whole field.
    std::uint64_t first_line = 0;
    std::uint64_t first_position = 0;
};

// The height a float format stores for the field's h in 0..1: h itself,
// or low + h (high - low) with the heights of the settings, formed in
// double and rounded once to single precision.
inline float stored_height(const std::optional<limits>& heights, float h) {
    if (!heights) return h;
    const double low = heights->low;
    return static_cast<float>(low + static_cast<double>(h) * (heights->high - low));
}

}  // namespace hevrit
