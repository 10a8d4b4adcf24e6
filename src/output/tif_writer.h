// The 32-bit float TIFF writer: one grey channel of IEEE singles holding the
// field values themselves (0..1, as in the MAT file), line 0 as the top row,
// written strip by strip through libtiff.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "core/progress.h"
#include "output/library_file.h"
#include "output/row_writer.h"

namespace hevrit {

class output_file;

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

// Sets up libtiff on f and the tags of a picture what.side samples wide and
// high, with the georeferencing of what.s.geo placed at the picture's first
// sample; the samples stored are stored_height of the field's. Null on failure, after sending the
// message to progress: f cannot seek (libtiff links the directory into the header at the end, so a
// pipe cannot take a TIFF), or the library failed. The library's messages reach progress as
// "libtiff error: ..." and "libtiff warning: ..." lines for standard error. A writer released
// unfinished, after a failure elsewhere, puts nothing more into the file. name labels the library's
// messages.
std::unique_ptr<row_writer> open_tif_output(output_file& f, const library_file& what,
                                            const std::string& name, progress_sink& progress);
std::unique_ptr<row_writer> open_tif_output_with(output_file& f, const library_file& what,
                                                 const std::string& name, progress_sink& progress,
                                                 const tif_layout& layout);

}  // namespace hevrit
