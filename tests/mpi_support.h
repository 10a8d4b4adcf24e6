// Running hevrit-mpi from the tests, where it was built.
#pragma once

#ifdef HEVRIT_MPI_BINARY

#include <gtest/gtest.h>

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
// machine: root, more processes than cores, and a process that waits for
// the others gives up its core instead of spinning (on a loaded machine the
// spinning processes took the cores the others needed). Leak checking is off for the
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
                                     "mpi_yield_when_idle",
                                     "1",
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

// A scoped trace of a run: the process count and the options.
inline std::string trace_of(int p, const std::vector<std::string>& options) {
    std::string what = "P=" + std::to_string(p);
    for (const std::string& o : options) what += " " + o;
    return what;
}

// Runs hevrit and hevrit-mpi on p processes with args, each in a fresh
// folder: both must succeed with the same console text and write the same
// files, none empty, byte for byte. Gives the names of the files written.
inline std::vector<std::string> expect_same_run(int p, const std::vector<std::string>& args) {
    scratch_dir one;
    scratch_dir many;
    const run_result want = run_hevrit(args, one.path());
    const run_result got = run_mpi(p, args, many.path());
    EXPECT_EQ(want.status, 0) << want.out << want.err;
    EXPECT_EQ(got.status, 0) << got.out << got.err;
    EXPECT_EQ(got.out, want.out);
    const std::vector<std::string> names = names_in(one.path());
    EXPECT_FALSE(names.empty());
    EXPECT_EQ(names_in(many.path()), names);
    for (const std::string& name : names) {
        const std::string a = read_file(one / name);
        EXPECT_FALSE(a.empty()) << name;
        EXPECT_TRUE(read_file(many / name) == a) << name << " differs";
    }
    return names;
}

#endif
