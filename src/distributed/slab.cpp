// The share of the mesh each process holds and its transform plan.
#include "distributed/slab.h"

#include <algorithm>
#include <cstring>

namespace hevrit {

int run_rank() {
    int r = 0;
    MPI_Comm_rank(MPI_COMM_WORLD, &r);
    return r;
}

int run_ranks() {
    int p = 1;
    MPI_Comm_size(MPI_COMM_WORLD, &p);
    return p;
}

bool all_true(bool flag) {
    int in = flag ? 1 : 0;
    int out = 0;
    MPI_Allreduce(&in, &out, 1, MPI_INT, MPI_MIN, MPI_COMM_WORLD);
    return out != 0;
}

bool any_true(bool flag) {
    int in = flag ? 1 : 0;
    int out = 0;
    MPI_Allreduce(&in, &out, 1, MPI_INT, MPI_MAX, MPI_COMM_WORLD);
    return out != 0;
}

int slab::owner_of_y(std::int64_t y) const {
    // Lines are handed out in rank order; processes without lines are
    // skipped by the search.
    for (int r = 0; r < ranks; ++r) {
        const auto ur = static_cast<std::size_t>(r);
        if (y >= y_first[ur] && y < y_first[ur] + y_count[ur]) return r;
    }
    return -1;
}

void slab::release() {
    if (plan) fftwf_destroy_plan(plan);
    plan = nullptr;
    if (data) fftwf_free(data);
    data = nullptr;
}

bool allocate_slab(slab& s, int n, bool* plan_failed) {
    s.release();
    s.n = n;
    s.rank = run_rank();
    s.ranks = run_ranks();
    const std::ptrdiff_t nn = n;
    s.alloc =
        fftwf_mpi_local_size_2d_transposed(nn, nn, MPI_COMM_WORLD, &s.nx, &s.x0, &s.ny, &s.y0);
    // FFTW asks for nothing on a process without lines; one value keeps the
    // pointer valid.
    const std::ptrdiff_t values = std::max<std::ptrdiff_t>(s.alloc, 1);
    s.data = fftwf_alloc_complex(static_cast<std::size_t>(values));
    const bool have_memory = all_true(s.data != nullptr);
    *plan_failed = false;
    if (!have_memory) {
        s.release();
        return false;
    }
    std::memset(s.data, 0, static_cast<std::size_t>(values) * sizeof(fftwf_complex));

    // FFTW_ESTIMATE: the plan depends on the sizes and the process count
    // alone, never on timing, so every run with the same P rounds the same
    // way. The transposed output gives each process whole output lines.
    // FFTW's MPI planner refuses a 1 x 1 transform, which is the identity.
    if (n > 1)
        s.plan = fftwf_mpi_plan_dft_2d(nn, nn, s.data, s.data, MPI_COMM_WORLD, FFTW_FORWARD,
                                       FFTW_ESTIMATE | FFTW_MPI_TRANSPOSED_OUT);
    if (!all_true(n == 1 || s.plan != nullptr)) {
        *plan_failed = true;
        s.release();
        return false;
    }

    s.y_first.assign(static_cast<std::size_t>(s.ranks), 0);
    s.y_count.assign(static_cast<std::size_t>(s.ranks), 0);
    const long long mine[2] = {static_cast<long long>(s.y0), static_cast<long long>(s.ny)};
    std::vector<long long> all(2 * static_cast<std::size_t>(s.ranks));
    MPI_Allgather(mine, 2, MPI_LONG_LONG, all.data(), 2, MPI_LONG_LONG, MPI_COMM_WORLD);
    for (std::size_t r = 0; r < static_cast<std::size_t>(s.ranks); ++r) {
        s.y_first[r] = static_cast<std::ptrdiff_t>(all[2 * r]);
        s.y_count[r] = static_cast<std::ptrdiff_t>(all[2 * r + 1]);
    }
    return true;
}

}  // namespace hevrit
