// Lines of a value array in the mesh's layout, shifted as the field is.
#include "output/array_lines.h"

namespace hevrit {

namespace {

// The % of a negative v is negative or zero, hence the added n: -1 with n = 8 gives -1, 7, 7.
// Needs n above 0.
std::int64_t wrapped(std::int64_t v, std::int64_t n) {
    return ((v % n) + n) % n;
}

}  // namespace

array_lines::array_lines(const float* values, std::int64_t n, std::int64_t shift_x,
                         std::int64_t shift_y, std::int64_t side)
    : line_source(n, side), values_(values), shift_x_(shift_x), shift_y_(shift_y) {}

void array_lines::get_window(std::span<const std::int64_t> lines, std::int64_t first,
                             std::int64_t count, float* out, std::size_t stride) const {
    const std::int64_t n = period();
    const auto un = static_cast<std::size_t>(n);
    for (std::size_t k = 0; k < lines.size(); ++k) {
        const auto y = static_cast<std::size_t>(wrapped(lines[k] + shift_y_, n));
        float* to = out + k * stride;
        for (std::int64_t j = 0; j < count; ++j) {
            // Wrapped at each position, so a window may cross the field's edge.
            const auto x = static_cast<std::size_t>(wrapped(first + j + shift_x_, n));
            // Neighbours along a line lie n values apart: with n = 4, x = 2, y = 1 reads
            // values_[9].
            to[j] = values_[x * un + y];
        }
    }
}

}  // namespace hevrit
