// The span scan of the heights.
#include "synthesis/shaping.h"

namespace hevrit {

field_span span_of(const field_mesh& mesh, int n, worker_pool& pool) {
    return span_pass<false>(mesh, n, pool, unchanged{});
}

}  // namespace hevrit
