// Writing the heightfield file: the output writer every format goes through
// (open with the header, one call per line, close), and the file as an
// output of the output stage.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

#include "core/error.h"
#include "core/progress.h"
#include "core/settings.h"
#include "output/formats.h"
#include "output/output_file.h"
#include "output/outputs.h"
#include "output/row_writer.h"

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
    // The same for one tile of the field: its name, its side and its place
    // (georeferenced TIFFs lie where the tile does).
    static result<std::unique_ptr<output_writer>> open(const settings& s, int seed,
                                                       const std::string& name, unsigned side,
                                                       std::int64_t first_line,
                                                       std::int64_t first_position,
                                                       progress_sink& progress, temp_watch* watch);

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
    static result<std::unique_ptr<output_writer>> open(const settings& s, int seed,
                                                       const std::string& name, unsigned side,
                                                       bool tile, std::int64_t first_line,
                                                       std::int64_t first_position,
                                                       progress_sink& progress, temp_watch* watch);
    std::unique_ptr<output_file> file_;
    std::unique_ptr<row_writer> library_;
    const format_info* format_ = nullptr;
};

// The write error for the errno err (0 when there is none to give).
error write_error(int err);

// The heightfield file of s as a file of the output stage: the field's
// lines encoded in blocks by the format's sample encoder, or handed line by
// line to the format's library (PNG, TIFF), with the progress text
// "saving..." when it starts and "file written\n" when it is under its
// name. seed is what PGM headers record.
std::unique_ptr<output> field_output(const settings& s, int seed);

// The tiles of s in place of the heightfield file (plan_tiles, tiles.h):
// each tile file an output of the stage, made from the field's lines with
// the tiled field's wrap, with the progress text "saving k x k tiles..."
// before the first and "files written\n" after the last.
std::vector<std::unique_ptr<output>> tile_outputs(const settings& s, int seed);

}  // namespace hevrit
