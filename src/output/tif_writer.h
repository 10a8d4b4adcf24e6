// The 32-bit float TIFF writer: one grey channel of IEEE singles holding the
// field values themselves (0..1, as in the MAT file), line 0 as the top row,
// written strip by strip through libtiff.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

class output_file;
struct output_params_record;

// How the samples are stored. The writer uses tif_chosen_layout; the others
// exist for the benchmark that chose it.
struct tif_layout {
    int compression;          // a libtiff COMPRESSION_ code: NONE or ADOBE_DEFLATE
    int predictor;            // PREDICTOR_NONE or PREDICTOR_FLOATINGPOINT (deflate only)
    int deflate_level;        // 1 (fastest) .. 12 (smallest), deflate only
    std::size_t strip_bytes;  // uncompressed bytes per strip, at least one line
};

extern const tif_layout tif_chosen_layout;

// Whether a picture of side x side samples needs BigTIFF: classic TIFF
// addresses at most 4 GiB, which deflate may not bring it under.
bool tif_needs_bigtiff(std::uint64_t side);

// Sets up libtiff on f and the tags of the picture. False on failure, after
// writing the message: f cannot seek (libtiff links the directory into the
// header at the end, so a pipe cannot take a TIFF), or the library failed.
bool open_tif_output(output_file& f, const output_params_record& params);
bool open_tif_output_with(output_file& f, const output_params_record& params,
                          const tif_layout& layout);

// Hands one output line to the library. False when it failed (its message
// is written and its state released).
bool write_tif_row(std::span<const float> row);

// Writes the last strip and the directory and releases the library's state.
// False when the library failed.
bool close_tif_output();

// Releases the library's state without finishing the picture, after a
// failure elsewhere; nothing more reaches the file.
void discard_tif_output();
