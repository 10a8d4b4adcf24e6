// The line sources of a field in one process: the mesh and the laid-out
// field.
#include "output/line_source.h"

#include <cstring>
#include <vector>

#include "synthesis/mesh.h"

namespace hevrit {

namespace {

// Position N of a file with the shared edge repeats position 0.
void repeat_edge(const line_source& src, std::size_t count, float* out, std::size_t stride) {
    if (src.side() <= src.period()) return;
    const auto n = static_cast<std::size_t>(src.period());
    for (std::size_t k = 0; k < count; ++k) out[k * stride + n] = out[k * stride];
}

}  // namespace

mesh_lines::mesh_lines(const complex_mesh& mesh, std::int64_t n, std::int64_t shift_x,
                       std::int64_t shift_y, std::int64_t side)
    : line_source(n, side), mesh_(mesh), shift_x_(shift_x), shift_y_(shift_y) {}

void mesh_lines::get(std::span<const std::int64_t> lines, float* out, std::size_t stride) const {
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
        y_of[k] = static_cast<std::size_t>(((lines[k] % n + shift_y_) % n + n) % n);
    // Position-major, as the mesh is laid out: consecutive samples of the
    // mesh lie on consecutive lines, so the lines of a block are mostly
    // neighbours in memory for each position (whole cache lines).
    for (std::int64_t j = 0; j < n; ++j) {
        const auto x = static_cast<std::size_t>(((j + shift_x_) % n + n) % n);
        const std::size_t base = x * un;
        float* column = out + j;
        for (std::size_t k = 0; k < lines.size(); ++k)
            column[k * stride] = mesh_.re(base + y_of[k]);
    }
    repeat_edge(*this, lines.size(), out, stride);
}

void field_lines::get(std::span<const std::int64_t> lines, float* out, std::size_t stride) const {
    const auto n = static_cast<std::size_t>(period());
    for (std::size_t k = 0; k < lines.size(); ++k)
        std::memcpy(out + k * stride, samples_ + static_cast<std::size_t>(lines[k]) % n * n,
                    n * sizeof(float));
    repeat_edge(*this, lines.size(), out, stride);
}

}  // namespace hevrit
