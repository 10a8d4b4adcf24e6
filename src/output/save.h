// Writing a finished field: the output writer every format goes through
// (open with the header, one call per line, close), and the save of the
// whole mesh under the peak shift.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>

#include "core/error.h"
#include "core/pool.h"
#include "core/progress.h"
#include "core/settings.h"
#include "output/formats.h"
#include "output/output_file.h"
#include "output/row_writer.h"
#include "synthesis/mesh.h"
#include "synthesis/sequence.h"

namespace hevrit {

// One file being written in the format of the settings.
class output_writer {
   public:
    // Opens output_name(s) and writes the header of s.format (for the
    // formats a library writes, sets the library up). Errors: "Couldn't
    // open output file" on standard output when the name cannot be opened,
    // "error opening file." on standard error when the library could not
    // start (its own message has gone to progress before).
    static result<std::unique_ptr<output_writer>> open(const settings& s, int seed,
                                                       progress_sink& progress,
                                                       temp_watch* watch = nullptr);

    // Writes one output line with its line end. False when the library
    // failed; other write failures are recorded in the file.
    bool write_row(std::span<const float> row);

    // Finishes the file (the library's trailer first), closes it and puts it
    // under its name; on any failure on the way the file is discarded and the
    // write error returned.
    status close();

    // Discards the file and returns the write error its state calls for:
    // "Couldn't write output file: <reason>" on standard error.
    error fail();

    output_file& file() { return *file_; }
    const format_info& format() const { return *format_; }

   private:
    output_writer() = default;
    std::unique_ptr<output_file> file_;
    std::unique_ptr<row_writer> library_;
    const format_info* format_ = nullptr;
};

// The write error for the errno err (0 when there is none to give).
error write_error(int err);

// Puts field lines into out: lines[b] (each below N) at out + b * stride, N
// samples each, for b < count (at most 32).
using line_filler =
    std::function<void(const std::int64_t* lines, int count, float* out, std::size_t stride)>;

// Writes the picture whose line i is field line i mod N, with the shared
// edge (position N repeating position 0) when s.edge is set, as the
// settings say, with its progress text. seed is what PGM headers record.
// With a pool of more than one thread, the formats encoded here (all but
// PNG and TIFF) are encoded on it in blocks of lines, while one block at a
// time writes the encoded lines in order: the same bytes as on one thread.
// fill is then called from the pool's threads, for lines of different
// blocks at once. The pool must not be running another job meanwhile.
status save_lines(const settings& s, int seed, const line_filler& fill, progress_sink& progress,
                  temp_watch* watch = nullptr, worker_pool* pool = nullptr);

// Writes the finished n x n field of mesh as the settings say, moved by the
// shifts of g, with its progress text. Returns after the file is complete
// and under its name, or with the error that stopped it; what was under the
// name before is then untouched.
// With a pool, encodes on it as save_lines does.
status save_field(const complex_mesh& mesh, const settings& s, const generated& g,
                  progress_sink& progress, temp_watch* watch = nullptr,
                  worker_pool* pool = nullptr);

}  // namespace hevrit
