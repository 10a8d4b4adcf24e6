// A picture written a whole line at a time through a library (PNG, TIFF):
// the object holds the library's state for one file, so two files can be
// written at once and nothing of it outlives the save.
#pragma once

#include <span>

namespace hevrit {

class row_writer {
   public:
    virtual ~row_writer() = default;  // releases the library's state, finished or not
    // Hands one output line to the library. False when it failed (its
    // message has gone to the progress sink).
    virtual bool write_row(std::span<const float> row) = 0;
    // Writes what the library still holds and its trailer. False when the
    // library failed.
    virtual bool close() = 0;
};

}  // namespace hevrit
