// The distributed terrain measurements: every process's lines sent to rank
// 0 in pieces of about a MiB, laid out there as hevrit's mesh holds its
// heights, and measured by hevrit's own code, so the report cannot differ.
#include "distributed/terrain_stats.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/pool.h"
#include "synthesis/terrain_stats.h"

namespace hevrit {

namespace {

constexpr int lines_tag = 41;

// Lines per message: about a MiB of them, at least one.
std::ptrdiff_t lines_per_piece(int n) {
    return std::max<std::ptrdiff_t>(1, (std::ptrdiff_t{1} << 18) / n);
}

// Puts count slab lines (line y at lines + (y - first) * n, position x
// inner) into whole, hevrit's layout (sample (x, y) at x * n + y).
void place_lines(const float* lines, std::ptrdiff_t first, std::ptrdiff_t count, int n,
                 float* whole) {
    const auto un = static_cast<std::size_t>(n);
    for (std::size_t x = 0; x < un; ++x) {
        float* column = whole + x * un + static_cast<std::size_t>(first);
        for (std::ptrdiff_t l = 0; l < count; ++l)
            column[l] = lines[static_cast<std::size_t>(l) * un + x];
    }
}

}  // namespace

std::optional<terrain_measures> measure_terrain_distributed(slab& s, bool wrap, int threads) {
    const int n = s.n;
    const std::ptrdiff_t piece = lines_per_piece(n);
    if (s.rank != 0) {
        for (std::ptrdiff_t done = 0; done < s.ny; done += piece) {
            const std::ptrdiff_t count = std::min(piece, s.ny - done);
            MPI_Send(s.field_at(0, s.y0 + done), static_cast<int>(count * n), MPI_FLOAT, 0,
                     lines_tag, MPI_COMM_WORLD);
        }
        s.release();
        return std::nullopt;
    }
    const auto un = static_cast<std::size_t>(n);
    std::vector<float> whole(un * un);
    place_lines(s.field_at(0, s.y0), s.y0, s.ny, n, whole.data());
    // The slab's room goes back before the measurement takes its own.
    s.release();
    std::vector<float> buffer(static_cast<std::size_t>(std::min<std::ptrdiff_t>(piece, n)) * un);
    for (int r = 1; r < s.ranks; ++r) {
        const std::ptrdiff_t first = s.y_first[static_cast<std::size_t>(r)];
        const std::ptrdiff_t held = s.y_count[static_cast<std::size_t>(r)];
        for (std::ptrdiff_t done = 0; done < held; done += piece) {
            const std::ptrdiff_t count = std::min(piece, held - done);
            MPI_Recv(buffer.data(), static_cast<int>(count * n), MPI_FLOAT, r, lines_tag,
                     MPI_COMM_WORLD, MPI_STATUS_IGNORE);
            place_lines(buffer.data(), first + done, count, n, whole.data());
        }
    }
    worker_pool pool(threads);
    return measure_terrain(whole.data(), 1, n, wrap, pool);
}

}  // namespace hevrit
