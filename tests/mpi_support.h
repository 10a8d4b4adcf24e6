// Running hevrit-mpi from the tests, where it was built.
#pragma once

#ifdef HEVRIT_MPI_BINARY

#include <filesystem>
#include <string>
#include <vector>

#include "test_support.h"

// How the processes are started: shell text each one runs before the
// program (a limit, a signal ignored), and whether they talk over TCP. A
// file-size limit stops the shared-memory transport from making its
// segment, so runs under one need TCP.
struct mpi_launch {
    std::string shell;
    bool tcp = false;
};

// Runs hevrit-mpi on p processes in cwd. The launch options are for a test
// machine: root, and more processes than cores. Leak checking is off for the
// processes: Open MPI's plug-ins are unloaded before the sanitizer looks and
// their memory cannot be told from ours.
inline run_result run_mpi(int p, const std::vector<std::string>& args,
                          const std::filesystem::path& cwd, const mpi_launch& how = {}) {
    std::vector<std::string> argv = {"env",
                                     "ASAN_OPTIONS=detect_leaks=0:abort_on_error=0",
                                     "timeout",
                                     "300",
                                     HEVRIT_MPIEXEC,
                                     "--allow-run-as-root",
                                     "--oversubscribe",
                                     "--mca",
                                     "btl",
                                     how.tcp ? "self,tcp" : "self,vader",
                                     "-np",
                                     std::to_string(p)};
    if (!how.shell.empty())
        argv.insert(argv.end(), {"bash", "-c", how.shell + "; exec \"$0\" \"$@\""});
    argv.push_back(HEVRIT_MPI_BINARY);
    argv.insert(argv.end(), args.begin(), args.end());
    return run_command(argv, cwd);
}

// Each process under a virtual memory limit in KiB.
inline mpi_launch memory_limit(long limit_kib) {
    return {"ulimit -v " + std::to_string(limit_kib) + " || exit"};
}

#endif
