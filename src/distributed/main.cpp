// hevrit-mpi: the same terrain as hevrit, from several processes that each
// hold a slab of the mesh. Run as `mpirun -np P hevrit-mpi [options]`.
#include <fftw3-mpi.h>
#include <mpi.h>

#include <new>

#include "distributed/shutdown.h"
#include "distributed/stages.h"
#include "run/cli.h"
#include "run/fatal.h"
#include "run/params.h"

int main(int argc, char** argv) {
    MPI_Init(&argc, &argv);
    fftwf_mpi_init();
    begin_distributed_run();
    // Memory that runs out after the slab ends the run with a message, as in
    // hevrit; the exit of one process then aborts the others.
    std::set_new_handler(out_of_memory);
    parse_command_line(argc, argv);
    // Drainage crosses every slab boundary; hevrit does both on one machine.
    if (run_params.erode_on) fatal_error("-erode is not available in hevrit-mpi; use hevrit\n");
    if (!run_params.from_name.empty())
        fatal_error("-from is not available in hevrit-mpi; use hevrit\n");
    {
        slab s;
        generate_distributed(s);
        save_distributed(s);
    }
    finish_run();
    return 0;
}
