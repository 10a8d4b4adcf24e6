// The number of worker threads a run uses.
#include "run/workers.h"

#include "run/params.h"

int worker_count() {
    if (run_params.threads > 0) return run_params.threads;
    const unsigned cores = std::thread::hardware_concurrency();
    return cores > 0 ? static_cast<int>(cores) : 1;
}
