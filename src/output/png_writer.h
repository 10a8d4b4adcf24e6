// The 16-bit greyscale PNG writer: header chunks IHDR, gAMA and sBIT, the
// rows through libpng's compressor, and IEND.
#pragma once

#include <memory>
#include <string>

#include "core/progress.h"
#include "output/library_file.h"
#include "output/row_writer.h"

namespace hevrit {

class output_file;

// Sets up the library on f for a picture what.side samples wide and high
// and writes the signature and header chunks. Null on failure, after sending
// the library's message (if any) to progress. The name is not needed: the
// library's messages do not quote it.
std::unique_ptr<row_writer> open_png_output(output_file& f, const library_file& what,
                                            const std::string& name, progress_sink& progress);

}  // namespace hevrit
