// The transform of the synthesis as passes of one-dimensional
// transforms, each cut into groups of lines that the worker threads share
// out. A line's arithmetic does not depend on the group or the thread that
// takes it, so neither do the result's bits.
#include "synthesis/transform.h"

#include <vector>

#include "synthesis/field_fft.h"
#include "synthesis/line_fft.h"

namespace hevrit {

void transform_spectrum(field_mesh& mesh, int n, worker_pool& pool, progress_sink& progress) {
    const field_fft plan(n);
    const auto lines = static_cast<std::size_t>(n);
    const auto workers = static_cast<std::size_t>(pool.size());
    const stage_progress stage(progress, progress_stage::transform,
                               plan.first_blocks(lines / 2 + 1) + plan.second_blocks(lines) +
                                   2 * plan.pack_pieces(workers));
    plan.run(mesh.block(), workers, [&](std::size_t count, auto&& body) {
        pool.for_each_block_on_workers(count, [&](std::size_t b, std::size_t worker) {
            body(b, worker);
            stage.add(1);
        });
    });
}

}  // namespace hevrit
