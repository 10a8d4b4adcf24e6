// The line sources of a field in one process: the mesh and the laid-out
// field.
#include "output/line_source.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "synthesis/mesh.h"

namespace hevrit {

namespace {

// The runs of a window that lie side by side in a line of the period:
// calls run(x, from, length) for positions from .. from + length - 1 of the
// window, which show x .. x + length - 1 of the stored line, where x0 is
// where the window's first position lies.
template <class Run>
void for_each_run(std::int64_t x0, std::int64_t count, std::int64_t n, Run run) {
    std::int64_t x = x0;
    for (std::int64_t from = 0; from < count;) {
        const std::int64_t length = std::min(count - from, n - x);
        run(static_cast<std::size_t>(x), static_cast<std::size_t>(from),
            static_cast<std::size_t>(length));
        from += length;
        x = 0;
    }
}

// Where position p of a file lies in a stored line shifted by shift.
std::int64_t stored_position(std::int64_t p, std::int64_t shift, std::int64_t n) {
    return ((p % n + shift) % n + n) % n;
}

}  // namespace

mesh_lines::mesh_lines(const field_mesh& mesh, std::int64_t n, std::int64_t shift_x,
                       std::int64_t shift_y, std::int64_t side)
    : mesh_lines(mesh.heights(), n, shift_x, shift_y, side) {}

void mesh_lines::get_window(std::span<const std::int64_t> lines, std::int64_t first,
                            std::int64_t count, float* out, std::size_t stride) const {
    // 64 bits: i + shift and j + shift need not fit an int. Line i mod n
    // first, so line N of the shared edge is line 0.
    const std::int64_t n = period();
    const auto un = static_cast<std::size_t>(n);
    constexpr std::size_t held = 64;
    std::size_t y_small[held];
    std::vector<std::size_t> y_large;
    std::size_t* y_of = y_small;
    if (lines.size() > held) {
        y_large.resize(lines.size());
        y_of = y_large.data();
    }
    for (std::size_t k = 0; k < lines.size(); ++k)
        y_of[k] = static_cast<std::size_t>(stored_position(lines[k], shift_y_, n));
    // A transpose: consecutive samples of the mesh lie on consecutive
    // lines. It goes in tiles of `tile` positions by `tile` lines, so that
    // the tile's reads (a run of lines at each position) and its writes (a
    // run of positions on each line) both stay within a few cache lines.
    // Taking one position across all lines instead writes one sample to
    // every line in turn, lines a power of two apart in memory, which the
    // cache cannot hold: that took two and a half times as long (9 % of a
    // default run at 4096 on one thread).
    constexpr std::size_t tile = 16;
    const float* values = values_;
    for_each_run(stored_position(first, shift_x_, n), count, n,
                 [&](std::size_t x0, std::size_t from, std::size_t length) {
                     for (std::size_t k0 = 0; k0 < lines.size(); k0 += tile) {
                         const std::size_t k1 = std::min(lines.size(), k0 + tile);
                         for (std::size_t p0 = 0; p0 < length; p0 += tile) {
                             const std::size_t p1 = std::min(length, p0 + tile);
                             for (std::size_t k = k0; k < k1; ++k) {
                                 const float* at = values + x0 * un + y_of[k];
                                 float* line = out + k * stride + from;
                                 for (std::size_t p = p0; p < p1; ++p) line[p] = at[p * un];
                             }
                         }
                     }
                 });
}

void field_lines::get_window(std::span<const std::int64_t> lines, std::int64_t first,
                             std::int64_t count, float* out, std::size_t stride) const {
    const std::int64_t n = period();
    const auto un = static_cast<std::size_t>(n);
    for (std::size_t k = 0; k < lines.size(); ++k) {
        const float* line = samples_ + static_cast<std::size_t>(lines[k]) % un * un;
        float* row = out + k * stride;
        for_each_run(stored_position(first, 0, n), count, n,
                     [&](std::size_t x0, std::size_t from, std::size_t length) {
                         std::memcpy(row + from, line + x0, length * sizeof(float));
                     });
    }
}

}  // namespace hevrit
