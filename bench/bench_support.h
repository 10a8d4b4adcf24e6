// Small helpers the benchmark programs share: a wall clock in seconds and a
// way to keep the program's progress text out of the timings' output.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>

#include "run/generate.h"
#include "run/params.h"
#include "synthesis/mesh.h"

inline double seconds_since(std::chrono::steady_clock::time_point t0) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// Sends standard output to /dev/null while it lives.
struct quiet_stdout {
    int saved;
    quiet_stdout() {
        std::fflush(stdout);
        saved = dup(1);
        const int null = open("/dev/null", O_WRONLY);
        dup2(null, 1);
        close(null);
    }
    ~quiet_stdout() {
        std::fflush(stdout);
        dup2(saved, 1);
        close(saved);
    }
    quiet_stdout(const quiet_stdout&) = delete;
    quiet_stdout& operator=(const quiet_stdout&) = delete;
};

// The field of a default run of mesh size n and seed 1, made quietly, with
// the settings records filled as the command line would fill them.
inline void make_bench_field(complex_mesh& mesh, int n) {
    reset_params();
    apply_default_params();
    run_params.mesh_size = run_params.xsize = run_params.ysize = n;
    run_params.seed = 1;
    run_params.seed_given = 1;
    fill_output_params(0);
    quiet_stdout quiet;
    generate_field(mesh, n);
}
