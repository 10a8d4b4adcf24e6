// The field's lines as every written file shows them: line i, position j of
// a file is one sample of the finished field, moved by the peak shift, and
// with the shared edge line and position N repeat line and position 0. Every
// writer reads the field through this one interface, whatever holds it: the
// generation's mesh, a field laid out line after line, or a process's slab.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace hevrit {

class field_mesh;

class line_source {
   public:
    // A field of period lines and positions, shown as side lines of side
    // positions (period, or period + 1 with the shared edge).
    line_source(std::int64_t period, std::int64_t side) : period_(period), side_(side) {}
    virtual ~line_source() = default;

    std::int64_t period() const { return period_; }
    std::int64_t side() const { return side_; }

    // Puts the file lines lines[k] (each below side) at out + k * stride,
    // side samples each. May be called from several threads at once.
    void get(std::span<const std::int64_t> lines, float* out, std::size_t stride) const {
        get_window(lines, 0, side_, out, stride);
    }

    // The same for count positions of each line from position first on:
    // a position p at or past the period shows position p mod period, as
    // the shared edge's position N shows position 0, so a window may run
    // over the field's east border. A tile reads only its own columns.
    virtual void get_window(std::span<const std::int64_t> lines, std::int64_t first,
                            std::int64_t count, float* out, std::size_t stride) const = 0;

   protected:
    line_source(const line_source&) = default;
    line_source& operator=(const line_source&) = default;

   private:
    std::int64_t period_;
    std::int64_t side_;
};

// The n x n field in values laid out as a finished mesh's heights (sample
// x * n + y): file line i, position j shows the sample at
// x = (j + shift_x) mod n, y = (i + shift_y) mod n. The heights themselves,
// or values that belong to each sample but are not its height, such as
// what the erosion stage changed. The values must outlive it.
class mesh_lines final : public line_source {
   public:
    mesh_lines(const field_mesh& mesh, std::int64_t n, std::int64_t shift_x, std::int64_t shift_y,
               std::int64_t side);
    mesh_lines(const float* values, std::int64_t n, std::int64_t shift_x, std::int64_t shift_y,
               std::int64_t side)
        : line_source(n, side), values_(values), shift_x_(shift_x), shift_y_(shift_y) {}
    void get_window(std::span<const std::int64_t> lines, std::int64_t first, std::int64_t count,
                    float* out, std::size_t stride) const override;

   private:
    const float* values_;
    std::int64_t shift_x_;
    std::int64_t shift_y_;
};

// An n x n field already laid out as the file shows it, line after line
// (samples[i * n + j]; the shift in place). The samples must outlive it.
class field_lines final : public line_source {
   public:
    field_lines(const float* samples, std::int64_t n, std::int64_t side)
        : line_source(n, side), samples_(samples) {}
    void get_window(std::span<const std::int64_t> lines, std::int64_t first, std::int64_t count,
                    float* out, std::size_t stride) const override;

   private:
    const float* samples_;
};

}  // namespace hevrit
