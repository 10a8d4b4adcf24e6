// The field's lines read from an array laid out as the mesh is (sample
// x * n + y), for values that belong to each sample of the field but are
// not its heights, such as what the erosion stage changed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "output/line_source.h"

namespace hevrit {

// File line i, position j shows values[x * n + y] with x = (j + shift_x)
// mod n, y = (i + shift_y) mod n, as mesh_lines shows the heights. The
// values must outlive it.
class array_lines final : public line_source {
   public:
    array_lines(const float* values, std::int64_t n, std::int64_t shift_x, std::int64_t shift_y,
                std::int64_t side);
    void get_window(std::span<const std::int64_t> lines, std::int64_t first, std::int64_t count,
                    float* out, std::size_t stride) const override;

   private:
    const float* values_;
    std::int64_t shift_x_;
    std::int64_t shift_y_;
};

}  // namespace hevrit
