// The field's lines with the cells a -from file marked as holding no value
// shown as such: in a float TIFF as the run's no-data value, which its
// GDAL_NODATA tag names (NaN until the writer puts the value in), in every
// other file as the lowest height, 0, where the cells were during the run.
#pragma once

#include <cstdint>
#include <vector>

#include "core/error.h"
#include "core/pool.h"
#include "core/progress.h"
#include "core/settings.h"
#include "output/line_source.h"

namespace hevrit {

class temp_watch;

// lines with every cell marked in cells (the period squared, 1 a marked
// cell, line after line as the file read had them, before the peak shift)
// shown as fill. Shift as the lines are shifted. cells and lines must
// outlive it.
class nodata_lines final : public line_source {
   public:
    nodata_lines(const line_source& lines, const std::uint8_t* cells, std::int64_t shift_x,
                 std::int64_t shift_y, float fill)
        : line_source(lines.period(), lines.side()),
          lines_(lines),
          cells_(cells),
          shift_x_(shift_x),
          shift_y_(shift_y),
          fill_(fill) {}
    void get_window(std::span<const std::int64_t> lines, std::int64_t first, std::int64_t count,
                    float* out, std::size_t stride) const override;

   private:
    const line_source& lines_;
    const std::uint8_t* cells_;
    std::int64_t shift_x_;
    std::int64_t shift_y_;
    float fill_;
};

// write_outputs (outputs.h) of a field with cells marked as holding no
// value: the float TIFF's with its no-data value there, the other files'
// with the lowest height.
status write_outputs_with_nodata(const line_source& lines, const std::vector<std::uint8_t>& cells,
                                 std::int64_t shift_x, std::int64_t shift_y, const settings& s,
                                 int seed, worker_pool& pool, progress_sink& progress,
                                 temp_watch* watch = nullptr);

}  // namespace hevrit
