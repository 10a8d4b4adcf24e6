// The 16-bit greyscale PNG writer: header chunks IHDR, gAMA and sBIT, the
// rows through libpng's compressor, and IEND.
#pragma once

#include <span>

class output_file;
struct output_params_record;

// Sets up the library on f and writes the signature and header chunks.
// False on failure, after writing the library's message (if any).
bool open_png_output(output_file& f, const output_params_record& params);

// Converts one output line to 16-bit big-endian samples and compresses it.
// False when the library failed (its message is written and its state
// released).
bool write_png_row(std::span<const float> row);

// Writes the trailer and releases the library's state. False when the
// library failed.
bool close_png_output();

// Releases the library's state without finishing the image, after a failure
// elsewhere.
void discard_png_output();
