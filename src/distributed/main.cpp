// hevrit-mpi: the same terrain as hevrit, from several processes that each
// hold a slab of the mesh. Run as `mpirun -np P hevrit-mpi [options]`.
#include <fftw3-mpi.h>
#include <mpi.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <new>
#include <optional>
#include <vector>

#include "distributed/masks.h"
#include "distributed/nodata_outputs.h"
#include "distributed/shutdown.h"
#include "distributed/stages.h"
#include "distributed/start_lines.h"
#include "distributed/terrain_stats.h"
#include "hevrit/pyramid.h"
#include "random/random_stream.h"
#include "run/cli.h"
#include "run/console.h"
#include "run/temp_guard.h"
#include "synthesis/terrain_stats.h"

namespace {

// One run on the options read; every process reads the same command line
// and ends alike on its errors; only rank 0's text is seen.
int run_parsed(const hevrit::command_line* given) {
    using namespace hevrit;
    command_line c = *given;
    const command_line* parsed = &c;
    const settings& s = c.s;
    // Rank 0 alone speaks, and draws the line: at the slowest process's
    // fraction of the band fill, the transform and the craters, and at its
    // own of the save, which it writes (or, at offsets, writes its share of).
    console_sink console(run_rank() == 0 && progress_line_wanted(parsed->progress_line,
                                                                 std::getenv("HEVRIT_NO_PROGRESS"),
                                                                 isatty(STDERR_FILENO) == 1));
    slab sl;
    std::optional<start_field> start;
    if (c.from_name) {
        // The file gives the mesh size; its advisory would not help.
        result<start_field> read = read_start_distributed(c, sl);
        if (!read) return print_error(read.err());
        start = std::move(*read);
    } else {
        console.note(advisory_text(s.mesh_size));
    }
    if (status st = check_command_line(*parsed)) return print_error(*st);
    console.note(echo_text(*parsed));
    // A -from file's no-data cells stay so in a georeferenced TIFF, under
    // the file's mark unless -nodata gave another.
    if (!c.nodata.empty() && c.s.geo && c.s.geo->nodata.empty()) c.s.geo->nodata = c.nodata;
    {
        // Every process gets the same outcome from each step; an error is
        // said by rank 0, and the processes end together.
        auto end_with = [&console](const error& e) {
            console.finish();
            if (run_rank() == 0) print_error(e);
            if (lockstep_ended()) end_run(e.status);
            return e.status;
        };
        result<generated> g = generate_distributed(sl, s, console, start ? &*start : nullptr);
        if (!g) return end_with(g.err());
        // Removes rank 0's temporary files should the job be ended by a
        // signal.
        signal_temp_guard guard;
        if (status st = c.nodata.empty() ? write_outputs_distributed(sl, s, *g, console, guard)
                                         : write_outputs_with_nodata_distributed(
                                               sl, c.nodata_cells, s, *g, console, guard))
            return end_with(*st);
        if (s.stats)
            if (std::optional<terrain_measures> m =
                    measure_terrain_distributed(sl, s.wrap, c.threads))
                console.note(terrain_report_text(*m));
    }
    console.finish();
    return 0;
}

int run(int argc, char** argv) {
    using namespace hevrit;
    result<command_line> parsed = read_options(argc, argv);
    if (!parsed) return print_error(parsed.err());
    if (parsed->help) return print_text(*parsed->help);
    // A pyramid's levels run one after the other, each as hevrit runs it.
    // Without a seed every process must take the same one: rank 0's clock.
    std::vector<command_line> runs;
    if (parsed->pyramid_levels == 1) {
        runs.push_back(*parsed);
    } else {
        int seed = 0;
        if (parsed->s.seed) {
            seed = *parsed->s.seed;
        } else {
            result<int> clock = job_clock_seed();
            if (!clock) return print_error(clock.err());
            seed = *clock;
        }
        result<std::vector<settings>> levels = pyramid_settings(
            parsed->s, parsed->from_name.has_value(), parsed->pyramid_levels, seed);
        if (!levels) return print_error(levels.err());
        for (const settings& level : *levels) {
            command_line one = *parsed;
            one.s = level;
            one.pyramid_levels = 1;
            runs.push_back(one);
        }
    }
    for (const command_line& one : runs)
        if (const int status = run_parsed(&one)) return status;
    finish_run();
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    MPI_Init(&argc, &argv);
    fftwf_mpi_init();
    hevrit::begin_distributed_run();
    try {
        return run(argc, argv);
    } catch (const std::bad_alloc&) {
        // Memory that runs out after the slab ends the run with a message, as
        // in hevrit; the exit of one process then aborts the others.
        std::fputs("Could not allocate memory.\n", stderr);
        return 1;
    }
}
