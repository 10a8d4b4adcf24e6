// Running hevrit-mpi from the tests, where it was built.
#pragma once

#ifdef HEVRIT_MPI_BINARY

#include <filesystem>
#include <string>
#include <vector>

#include "test_support.h"

// Runs hevrit-mpi on p processes in cwd, optionally each under a virtual
// memory limit in KiB. The launch options are for a test machine: root, and
// more processes than cores. Leak checking is off for the processes: Open
// MPI's plug-ins are unloaded before the sanitizer looks and their memory
// cannot be told from ours.
inline run_result run_mpi(int p, const std::vector<std::string>& args,
                          const std::filesystem::path& cwd, long limit_kib = 0) {
    std::vector<std::string> argv = {"env",
                                     "ASAN_OPTIONS=detect_leaks=0:abort_on_error=0",
                                     "timeout",
                                     "300",
                                     HEVRIT_MPIEXEC,
                                     "--allow-run-as-root",
                                     "--oversubscribe",
                                     "--mca",
                                     "btl",
                                     "self,vader",
                                     "-np",
                                     std::to_string(p)};
    std::string program = HEVRIT_MPI_BINARY;
    if (limit_kib > 0) {
        // The limit applies to each process, not to the launcher.
        std::string command = "ulimit -v " + std::to_string(limit_kib) + " && exec \"$0\"";
        for (std::size_t i = 0; i < args.size(); ++i)
            command += " \"$" + std::to_string(i + 1) + "\"";
        argv.insert(argv.end(), {"bash", "-c", command, program});
    } else {
        argv.push_back(program);
    }
    argv.insert(argv.end(), args.begin(), args.end());
    return run_command(argv, cwd);
}

#endif
