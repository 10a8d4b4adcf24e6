// A picture written as a file of the ordered writer: its blocks made in
// parallel from a line source on the threads of the writer's runner.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "output/line_source.h"
#include "output/ordered_writer.h"
#include "output/picture.h"

namespace hevrit {

// What went wrong with a picture file: 0 when it was written; otherwise the
// errno of the first failure (or -1 when none was known), and whether the
// file could not even be opened.
struct picture_outcome {
    int error = 0;
    bool opening = false;
    bool ok() const { return error == 0; }
};

// A picture being written by the ordered writer, its blocks made from
// lines on up to workers threads. Either the whole file lands under name or
// what was there stays. watch, when given, hears of the temporary file.
class picture_file {
   public:
    picture_file(const picture_plan& plan, const std::string& name, const line_source& lines,
                 std::size_t workers, temp_watch* watch = nullptr);
    ~picture_file();
    picture_file(const picture_file&) = delete;
    picture_file& operator=(const picture_file&) = delete;

    // Whether the file could be opened; blocks() is empty when not.
    const picture_outcome& outcome() const { return outcome_; }
    ordered_blocks& blocks() { return blocks_; }

    // After the blocks (complete: all made and written): completes the file
    // and puts it under its name, or discards it.
    picture_outcome finish(bool complete);

   private:
    const picture_plan& plan_;
    const line_source& lines_;
    picture_outcome outcome_;
    std::unique_ptr<output_file> f_;
    std::unique_ptr<rgb_png_stream> png_;
    std::size_t stride_ = 0;
    ordered_blocks blocks_;
    std::vector<deflated_block> slots_;
    std::vector<picture_scratch> scratch_;
};

// Writes the picture to name alone, its blocks made as run takes them.
picture_outcome write_picture(const picture_plan& plan, const std::string& name,
                              const line_source& lines, const block_runner& run,
                              temp_watch* watch = nullptr);

}  // namespace hevrit
