// A world's craters on the lines y each process holds, with hevrit's bytes:
// each crater's local means come from sums per line of cells, which the
// process holding the line takes in hevrit's order and every process then
// adds up in line order; the processes stamp the cells of their own lines.
#include "synthesis/world_craters.h"

#include <algorithm>
#include <cstdint>
#include <vector>

#include "distributed/stages.h"

namespace hevrit {

namespace {

// Whether the lines first .. last (unwrapped; with wrap taken mod n, without
// only those on the mesh) all belong to one process.
bool one_owner(const slab& s, std::int64_t first, std::int64_t last, bool wrap) {
    const std::int64_t n = s.n;
    if (!wrap) {
        first = std::max<std::int64_t>(first, 0);
        last = std::min<std::int64_t>(last, n - 1);
        return first > last || s.owner_of_y(first) == s.owner_of_y(last);
    }
    if (last - first + 1 >= n) return s.owner_of_y(0) == s.owner_of_y(n - 1);
    const std::int64_t a = wrap_index(first, n);
    const std::int64_t b = wrap_index(last, n);
    if (a <= b) return s.owner_of_y(a) == s.owner_of_y(b);
    // Across the border: a .. n - 1 and 0 .. b.
    return s.owner_of_y(a) == s.owner_of_y(n - 1) && s.owner_of_y(0) == s.owner_of_y(b) &&
           s.owner_of_y(0) == s.owner_of_y(a);
}

}  // namespace

void add_world_craters_distributed(slab& s, const std::vector<world_crater>& craters, bool wrap,
                                   progress_sink& progress) {
    const std::int64_t n = s.n;
    const std::vector<float> base(s.data, s.data + s.field_samples());
    job_stage stage(progress, progress_stage::craters, craters.size());
    // The held sample of cell (x, y), or null.
    auto locate = [&](std::int64_t x, std::int64_t y) -> float* {
        if (wrap) {
            x = wrap_index(x, n);
            y = wrap_index(y, n);
        } else if (x < 0 || x >= n || y < 0 || y >= n) {
            return nullptr;
        }
        return s.holds_y(y) ? s.field_at(x, y) : nullptr;
    };
    // Calls run(from, to) for the runs of cells first .. last (unwrapped)
    // whose lines this process holds, in order.
    auto for_each_held_run = [&](std::int64_t first, std::int64_t last, auto&& run) {
        std::int64_t from = first;
        for (std::int64_t y = first; y <= last + 1; ++y) {
            const bool held = y <= last && locate(0, y) != nullptr;
            if (held) continue;
            if (y > from) run(from, y);
            from = y + 1;
        }
    };
    std::vector<crater_line_sums> sums;
    int done = 0;
    for (const world_crater& c : craters) {
        const crater_cover cover(c);
        const std::int64_t lines = cover.y_last - cover.y_first + 1;
        sums.assign(static_cast<std::size_t>(lines), crater_line_sums{});
        for (std::int64_t y = cover.y_first; y <= cover.y_last; ++y) {
            if (locate(0, y) == nullptr) continue;  // a line held elsewhere
            crater_line_sums& l = sums[static_cast<std::size_t>(y - cover.y_first)];
            for (std::int64_t x = cover.x_first; x <= cover.x_last; ++x) {
                const float* v = locate(x, y);
                if (v == nullptr) continue;
                const double share = cover.inside(x, y);
                if (share == 0.0) continue;
                l.cur += share * static_cast<double>(*v);
                l.base += share * static_cast<double>(base[static_cast<std::size_t>(v - s.data)]);
                l.share += share;
            }
        }
        // Each line's sums are held by one process and zero elsewhere, so
        // the reduction gives every process exactly the holders' sums.
        if (!one_owner(s, cover.y_first, cover.y_last, wrap))
            MPI_Allreduce(MPI_IN_PLACE, sums.data(), static_cast<int>(3 * sums.size()), MPI_DOUBLE,
                          MPI_SUM, MPI_COMM_WORLD);
        double mean_cur = 0.0, mean_base = 0.0;
        if (crater_means(sums, mean_cur, mean_base)) {
            // In hevrit's order, x outer: a crater wider than a wrapped mesh
            // reaches some samples twice.
            std::vector<crater_cover::weights> line;
            for (std::int64_t x = cover.x_first; x <= cover.x_last; ++x)
                for_each_held_run(
                    cover.y_first, cover.y_last, [&](std::int64_t from, std::int64_t to) {
                        line.resize(static_cast<std::size_t>(to - from));
                        cover.average_line(x, from, to, line.data());
                        for (std::int64_t y = from; y < to; ++y) {
                            const crater_cover::weights& a =
                                line[static_cast<std::size_t>(y - from)];
                            float* v = locate(x, y);
                            if (!a.reached || v == nullptr) continue;
                            *v = crater_update(*v, base[static_cast<std::size_t>(v - s.data)], a.w,
                                               a.b, 1.0 - a.b, mean_cur, mean_base);
                        }
                    });
        }
        stage.add(1);
        ++done;
        progress.now(done % 1000 == 0 ? "." : "");
    }
}

}  // namespace hevrit
