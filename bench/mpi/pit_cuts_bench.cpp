// The erosion stage's depression cuts over lines spread over the processes,
// timed: run under mpirun with P processes on the shaped field of a seed
// (every process makes the whole field with the library, as hevrit does
// without -erode, and keeps its own lines), the whole stage as hevrit-mpi
// runs it, each cut timed apart. Prints, for the first cut (the shaped
// field's many pits) and for the later ones summed, the wall clock, the
// pits, the floods run (again ones included), the floods taken back, the
// crossing floods (one round each) and the blocks of lines they fetched,
// summed over the processes, and the stage's wall clock. With -whole
// (P = 1) breach_pits on the whole field, one thread, for comparison.
//
//   mpirun -np P pit_cuts_bench [-n N] [-seed S] [-wrapoff] [-whole]
#include <mpi.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/pool.h"
#include "core/progress.h"
#include "distributed/depression_cuts.h"
#include "distributed/erosion.h"
#include "synthesis/drainage.h"
#include "synthesis/erosion.h"
#include "synthesis/mesh.h"
#include "synthesis/pit_cuts.h"
#include "synthesis/sequence.h"

using namespace hevrit;

namespace {

struct cut_figures {
    double seconds = 0.0;
    unsigned long long pits = 0, floods = 0, undone = 0, crossing = 0, fetches = 0;
    int cuts = 0;
};

void add(cut_figures& f, const pit_cut_counts& c, double seconds) {
    unsigned long long in[4] = {c.pits, c.floods, c.undone, c.fetches}, all[4] = {};
    MPI_Allreduce(in, all, 4, MPI_UNSIGNED_LONG_LONG, MPI_SUM, MPI_COMM_WORLD);
    f.pits += all[0];
    f.floods += all[1];
    f.undone += all[2];
    f.fetches += all[3];
    f.crossing += c.crossing;
    f.seconds += seconds;
    ++f.cuts;
}

void print(const char* what, const cut_figures& f) {
    std::printf(
        "%-12s %3d cut(s) %9.3f s  pits %10llu  floods %10llu  taken back %9llu  "
        "crossing %8llu  fetches %8llu\n",
        what, f.cuts, f.seconds, f.pits, f.floods, f.undone, f.crossing, f.fetches);
}

}  // namespace

int main(int argc, char** argv) {
    MPI_Init(&argc, &argv);
    int n = 1024, seed = 1;
    bool wrap = true, whole = false;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "-n" && i + 1 < argc) n = std::atoi(argv[++i]);
        if (a == "-seed" && i + 1 < argc) seed = std::atoi(argv[++i]);
        if (a == "-wrapoff") wrap = false;
        if (a == "-whole") whole = true;
    }
    int rank = 0, ranks = 1;
    MPI_Comm_rank(MPI_COMM_WORLD, &rank);
    MPI_Comm_size(MPI_COMM_WORLD, &ranks);
    settings s;
    s.mesh_size = n;
    s.seed = seed;
    s.wrap = wrap;
    field_mesh mesh;
    {
        worker_pool pool(1);
        silent_sink quiet;
        if (!generate(s, mesh, pool, quiet)) {
            std::fprintf(stderr, "the field could not be made\n");
            MPI_Abort(MPI_COMM_WORLD, 1);
        }
    }
    const auto un = static_cast<std::size_t>(n);
    const float* z = mesh.heights();
    if (whole) {
        std::vector<float> f(z, z + un * un);
        const drainage::grid g{f.data(), 1, n, wrap};
        const drainage::outlets out = drainage::outlets::of(g);
        std::vector<std::uint32_t> receiver(f.size()), mark(f.size()), parent(f.size());
        worker_pool one(1);
        drainage::steepest_receivers(g, out, receiver.data(), one, erosion::receiver_weight);
        pit_cuts::breach_scratch w;
        const double t0 = MPI_Wtime();
        pit_cuts::breach_pits(g, out, receiver.data(), mark.data(), parent.data(), w, one);
        std::printf("whole field, one thread: first cut %.3f s\n", MPI_Wtime() - t0);
        MPI_Finalize();
        return 0;
    }
    const std::int64_t first = static_cast<std::int64_t>(n) * rank / ranks;
    const std::int64_t count = static_cast<std::int64_t>(n) * (rank + 1) / ranks - first;
    const line_layout l = gather_layout(n, wrap, first, count);
    line_field<float> h(n);
    for (std::int64_t t = 0; t < count; ++t)
        std::copy(z + static_cast<std::size_t>(first + t) * un,
                  z + static_cast<std::size_t>(first + t + 1) * un, h.line(first + t));
    mesh = field_mesh();
    distributed_pit_cut pits(n);
    cut_figures first_cut, later;
    auto cut = [&](const line_layout& layout, const line_field<float>& f,
                   const drainage::outlets& out, const line_field<std::uint32_t>& receiver,
                   bool is_first) {
        MPI_Barrier(MPI_COMM_WORLD);
        const double t0 = MPI_Wtime();
        pit_cut_counts c;
        const bool ok = cut_depressions_distributed(layout, f, out, receiver, pits, &c);
        MPI_Barrier(MPI_COMM_WORLD);
        add(is_first ? first_cut : later, c, MPI_Wtime() - t0);
        return ok;
    };
    MPI_Barrier(MPI_COMM_WORLD);
    const double t0 = MPI_Wtime();
    erode_lines(l, h, erosion_settings{}, cut, nullptr);
    const double stage = MPI_Wtime() - t0;
    if (rank == 0) {
        std::printf("N = %d, P = %d, %s\n", n, ranks, wrap ? "wrapped" : "-wrapoff");
        print("first cut", first_cut);
        print("later cuts", later);
        std::printf("stage        %9.3f s\n", stage);
    }
    MPI_Finalize();
    return 0;
}
