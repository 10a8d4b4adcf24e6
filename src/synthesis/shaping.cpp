// The span scan and the sign rule of the exponent stage.
#include "synthesis/shaping.h"

namespace hevrit {

field_span span_of(const field_mesh& mesh, int n, worker_pool& pool) {
    return span_pass<false>(mesh, n, pool, [](float v) { return v; });
}

double sign_of(double x) {
    if (x > 0.0) return 1.0;
    if (x < 0.0) return -1.0;
    return 0.0;
}

}  // namespace hevrit
