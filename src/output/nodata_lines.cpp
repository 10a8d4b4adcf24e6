// The field's lines with its no-data cells marked, and the output stage
// over them.
#include "output/nodata_lines.h"

#include <limits>

#include "output/outputs.h"

namespace hevrit {

// The wrapped source fills the caller's buffer first and marked cells are then overwritten there,
// so neither the field nor the marks change. The output stage below runs over such wrappers, one
// per fill value. For a TIFF it takes three calls, each made only if the one before returned no
// error.
void nodata_lines::get_window(std::span<const std::int64_t> lines, std::int64_t first,
                              std::int64_t count, float* out, std::size_t stride) const {
    lines_.get_window(lines, first, count, out, stride);
    const std::int64_t n = period();
    const auto un = static_cast<std::size_t>(n);
    // C++ remainders keep the sign, hence the added n: with n 8, first -3 and shift 1, -2 becomes
    // 6.
    const auto x0 = static_cast<std::size_t>(((first % n + shift_x_) % n + n) % n);
    for (std::size_t k = 0; k < lines.size(); ++k) {
        const auto y = static_cast<std::size_t>(((lines[k] % n + shift_y_) % n + n) % n);
        const std::uint8_t* line = cells_ + y * un;
        float* row = out + k * stride;
        std::size_t x = x0;
        for (std::int64_t p = 0; p < count; ++p) {
            if (line[x]) row[p] = fill_;
            // Wrapping here lets a window cross the period's edge or be longer than the period.
            if (++x == un) x = 0;
        }
    }
}

status write_outputs_with_nodata(const line_source& lines, const std::vector<std::uint8_t>& cells,
                                 std::int64_t shift_x, std::int64_t shift_y, const settings& s,
                                 int seed, worker_pool& pool, progress_sink& progress,
                                 temp_watch* watch) {
    const nodata_lines lowest(lines, cells.data(), shift_x, shift_y, 0.0f);
    if (s.format != file_format::tif)
        return write_outputs(lowest, s, seed, pool, progress, watch, output_choice::all);
    // The TIFF first, as the stage puts the field first, then the rest.
    const nodata_lines marked(lines, cells.data(), shift_x, shift_y,
                              std::numeric_limits<float>::quiet_NaN());
    if (status st = write_outputs(marked, s, seed, pool, progress, watch, output_choice::field))
        return st;
    // From here on the fill is 0, since a NaN height would spread into any difference taken with
    // its neighbours.
    if (status st =
            write_outputs(lowest, s, seed, pool, progress, watch, output_choice::beside_field))
        return st;
    return write_outputs(lowest, s, seed, pool, progress, watch, output_choice::masks);
}

}  // namespace hevrit
