// Ending a distributed run. While the processes run in lockstep (parsing
// the same command line, seeding the same stream) an exit on one is an exit
// on all, and each finalises on its way out. Afterwards an exit that was
// not agreed on aborts the job, so no process is left waiting for one that
// has gone.
#include "distributed/shutdown.h"

#include <fcntl.h>
#include <fftw3-mpi.h>
#include <mpi.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

namespace hevrit {

namespace {

bool lockstep = true;
int saved_stderr = -1;

bool mpi_running() {
    int started = 0;
    int finished = 0;
    MPI_Initialized(&started);
    MPI_Finalized(&finished);
    return started && !finished;
}

extern "C" void end_at_exit() {
    if (!mpi_running()) return;
    std::fflush(stdout);
    std::fflush(stderr);
    if (lockstep) {
        MPI_Finalize();
    } else {
        MPI_Abort(MPI_COMM_WORLD, 1);
    }
}

void silence(int fd) {
    const int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (null < 0) return;
    dup2(null, fd);
    close(null);
}

}  // namespace

void begin_distributed_run() {
    std::atexit(end_at_exit);
    int rank = 0;
    MPI_Comm_rank(MPI_COMM_WORLD, &rank);
    if (rank == 0) return;
    std::fflush(stdout);
    std::fflush(stderr);
    silence(STDOUT_FILENO);
    saved_stderr = dup(STDERR_FILENO);
    silence(STDERR_FILENO);
}

void leave_lockstep() {
    std::fflush(stderr);
    if (saved_stderr >= 0) {
        dup2(saved_stderr, STDERR_FILENO);
        close(saved_stderr);
        saved_stderr = -1;
    }
    lockstep = false;
}

bool lockstep_ended() {
    return !lockstep;
}

void end_run(int status) {
    std::fflush(stdout);
    std::fflush(stderr);
    fftwf_mpi_cleanup();
    MPI_Finalize();
    std::exit(status);
}

void finish_run() {
    std::fflush(stdout);
    std::fflush(stderr);
    fftwf_mpi_cleanup();
    MPI_Finalize();
}

}  // namespace hevrit
