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

status agreed_failure(const slab& s, status on_rank0) {
    int failed = on_rank0 ? 1 : 0;
    MPI_Bcast(&failed, 1, MPI_INT, 0, MPI_COMM_WORLD);
    if (!failed) return {};
    if (s.rank == 0) return on_rank0;
    return error{};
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
    for (fftwf_plan* p : {&to_columns, &to_rows, &to_lines}) {
        if (*p) fftwf_destroy_plan(*p);
        *p = nullptr;
    }
    if (data) fftwf_free(data);
    data = nullptr;
}

bool allocate_slab(slab& s, int n, bool* plan_failed) {
    s.release();
    s.n = n;
    s.rank = run_rank();
    s.ranks = run_ranks();
    const std::ptrdiff_t nn = n;
    const std::ptrdiff_t half = nn / 2 + 1;  // stored columns of the spectrum
    // Rows x (and the rows u of the second pass, which transforms rows 2j
    // and 2j + 1 together) and lines y in blocks of an even count; columns
    // of the spectrum in FFTW's default blocks.
    const std::ptrdiff_t ranks = s.ranks;
    const std::ptrdiff_t block = 2 * ((nn + 2 * ranks - 1) / (2 * ranks));
    const std::ptrdiff_t spectrum[2] = {nn, half};
    const std::ptrdiff_t field[2] = {nn, nn};
    std::ptrdiff_t x0 = 0, nx = 0, y0 = 0, ny = 0;
    // Two floats per spectrum value, one per height: the transposes move
    // that many floats per element. The sizes are in floats.
    const std::ptrdiff_t room_spectrum = fftwf_mpi_local_size_many_transposed(
        2, spectrum, 2, block, FFTW_MPI_DEFAULT_BLOCK, MPI_COMM_WORLD, &s.nx, &s.x0, &s.nc, &s.c0);
    const std::ptrdiff_t room_field = fftwf_mpi_local_size_many_transposed(
        2, field, 1, block, block, MPI_COMM_WORLD, &nx, &x0, &ny, &y0);
    s.y0 = y0;
    s.ny = ny;
    // FFTW asks for nothing on a process without lines; one value keeps the
    // pointer valid. Never less than the lines held at any step.
    const std::ptrdiff_t row = 2 * half;
    s.alloc = std::max(
        {room_spectrum, room_field, s.nx * row, s.nc * 2 * nn, s.ny * nn, std::ptrdiff_t{1}});
    s.data = fftwf_alloc_real(static_cast<std::size_t>(s.alloc));
    const bool have_memory = all_true(s.data != nullptr);
    *plan_failed = false;
    if (!have_memory) {
        s.release();
        return false;
    }
    std::memset(s.data, 0, static_cast<std::size_t>(s.alloc) * sizeof(float));

    // The transforms are the project's own; FFTW only moves the samples
    // between the passes, which changes no bit. FFTW_ESTIMATE: no timing
    // decides the plan. A 1 x 1 mesh needs no move.
    if (n > 1) {
        float* f = s.data;
        s.to_columns = fftwf_mpi_plan_many_transpose(nn, half, 2, block, FFTW_MPI_DEFAULT_BLOCK, f,
                                                     f, MPI_COMM_WORLD, FFTW_ESTIMATE);
        s.to_rows = fftwf_mpi_plan_many_transpose(half, nn, 2, FFTW_MPI_DEFAULT_BLOCK, block, f, f,
                                                  MPI_COMM_WORLD, FFTW_ESTIMATE);
        s.to_lines = fftwf_mpi_plan_many_transpose(nn, nn, 1, block, block, f, f, MPI_COMM_WORLD,
                                                   FFTW_ESTIMATE);
    }
    if (!all_true(n == 1 || (s.to_columns && s.to_rows && s.to_lines))) {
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
