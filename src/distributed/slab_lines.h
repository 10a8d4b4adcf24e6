// The lines of the field a process's slab holds, as the written files show
// them: a slab holds whole file lines (its mesh lines y), so the peak shift
// moves each to another place in the file and rotates the positions within
// it.
#pragma once

#include <cstdint>

#include "distributed/slab.h"
#include "output/line_source.h"

namespace hevrit {

// count positions of a line of period n into row, from x = start on and
// wrapping past n: how the peak shift shows a mesh line in the files.
inline void copy_wrapped(const float* line, std::int64_t n, std::int64_t start, std::int64_t count,
                         float* row) {
    std::int64_t x = start;
    for (std::int64_t p = 0; p < count; ++p) {
        row[p] = line[x];
        if (++x == n) x = 0;
    }
}

class slab_lines final : public line_source {
   public:
    slab_lines(slab& s, std::int64_t side, std::int64_t shift_x, std::int64_t shift_y)
        : line_source(s.n, side), slab_(s), shift_x_(shift_x), shift_y_(shift_y) {}

    // The mesh line file line i shows: (i mod N + shift_y) mod N.
    std::int64_t mesh_line(std::int64_t i) const {
        const std::int64_t n = period();
        return (n + i % n + shift_y_) % n;
    }
    std::int64_t shift_y() const { return shift_y_; }

    // Whether this process holds file line i.
    bool holds(std::int64_t i) const { return slab_.holds_y(mesh_line(i)); }

    using line_source::get;

    // Every line asked for must be held.
    void get_window(std::span<const std::int64_t> lines, std::int64_t first, std::int64_t count,
                    float* out, std::size_t stride) const override {
        const std::int64_t n = period();
        // Position p shows x = (p mod N + shift_x) mod N: straight runs
        // broken where x passes N.
        const std::int64_t start = ((first % n + shift_x_) % n + n) % n;
        for (std::size_t k = 0; k < lines.size(); ++k) {
            copy_wrapped(slab_.field_at(0, mesh_line(lines[k])), n, start, count, out + k * stride);
        }
    }

    // One line into row.
    void get(std::int64_t i, float* row) const {
        get(std::span<const std::int64_t>(&i, 1), row, 0);
    }

   private:
    slab& slab_;
    std::int64_t shift_x_;
    std::int64_t shift_y_;
};

}  // namespace hevrit
