// A picture made from field lines that arrive one at a time: for a program
// in which one process receives the lines from the others.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "output/picture_file.h"

namespace hevrit {

// A picture made from field lines that arrive one at a time, in the order of
// stream_order: for a program in which one process receives the lines from
// the others. It keeps only the lines that blocks still to be made need.
class picture_stream {
   public:
    picture_stream(const picture_plan& plan, const std::string& name, temp_watch* watch = nullptr);
    ~picture_stream();
    picture_stream(const picture_stream&) = delete;
    picture_stream& operator=(const picture_stream&) = delete;

    // Line i of the field, side samples; copied.
    void take(std::int64_t i, const float* line);
    // After the last line: completes and commits the file.
    picture_outcome finish();

   private:
    struct impl;
    std::unique_ptr<impl> p_;
};

// The order in which a picture_stream takes the field lines: each of the
// side lines once, the one that the first block needs from the far end
// (wrapped) first.
std::vector<std::int64_t> stream_order(const picture_settings& s);

}  // namespace hevrit
