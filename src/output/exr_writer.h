// The OpenEXR writer: one channel "Y" of 32-bit floats (16-bit halves with
// settings::exr_half) holding the stored heights, line 0 as the top line,
// scan lines in increasing order, through the OpenEXR library.
#pragma once

#include <memory>
#include <string>

#include "core/progress.h"
#include "output/library_file.h"
#include "output/row_writer.h"

namespace hevrit {

class output_file;

// Whether this build has the OpenEXR writer (the ARM64 cross build may be
// made without it: Debian's development package is not multi-arch).
bool exr_available();

// Sets up the library on f and writes the header of a picture what.side
// samples wide and high. Null on failure, after sending the library's
// message to progress as "OpenEXR error: ...": f cannot seek (the library
// writes the table of line offsets last, at the front), or the library
// failed. name labels the library's messages.
std::unique_ptr<row_writer> open_exr_output(output_file& f, const library_file& what,
                                            const std::string& name, progress_sink& progress);

}  // namespace hevrit
