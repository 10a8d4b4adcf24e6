// hevrit: fractal terrain heightfields by spectral synthesis. Reads the
// command line, runs the generation sequence and the output stage, and
// prints what they report; the only place that prints and chooses the exit status.
#include <malloc.h>
#include <unistd.h>

#include <cstdlib>
#include <new>
#include <optional>

#include "core/pool.h"
#include "hevrit/pyramid.h"
#include "output/nodata_lines.h"
#include "output/outputs.h"
#include "random/random_stream.h"
#include "run/cli.h"
#include "run/console.h"
#include "run/temp_guard.h"
#include "synthesis/sequence.h"
#include "synthesis/terrain_stats.h"

namespace {

// One run of the program on the options read.
int run_parsed(hevrit::command_line* parsed) {
    using namespace hevrit;
    const settings& s = parsed->s;
    console_sink console(progress_line_wanted(
        parsed->progress_line, std::getenv("HEVRIT_NO_PROGRESS"), isatty(STDERR_FILENO) == 1));
    // The progress line goes before the last words of a run.
    auto fail = [&console](const error& e) {
        console.finish();
        return print_error(e);
    };
    if (parsed->from_name) {
        // The file gives the mesh size; its advisory would not help.
        if (status st = read_start_field(*parsed)) return fail(*st);
    } else {
        console.note(advisory_text(s.mesh_size));
    }
    if (status st = check_command_line(*parsed)) return fail(*st);
    console.note(echo_text(*parsed));
    // A -from file's no-data cells stay so in a georeferenced TIFF, under
    // the file's mark unless -nodata gave another.
    if (!parsed->nodata.empty() && parsed->s.geo && parsed->s.geo->nodata.empty())
        parsed->s.geo->nodata = parsed->nodata;

    worker_pool pool(parsed->threads);
    field_mesh mesh;
    const start_field* start = parsed->start ? &*parsed->start : nullptr;
    result<generated> g = generate(s, mesh, pool, console, start);
    if (!g) return fail(g.err());
    // Removes the temporary files should the run be ended by a signal.
    signal_temp_guard guard;
    const mesh_lines lines(mesh, s.mesh_size, g->shift_x, g->shift_y,
                           static_cast<std::int64_t>(output_side(s)));
    std::optional<mesh_lines> change;
    if (!g->erosion_change.empty())
        change.emplace(g->erosion_change.data(), s.mesh_size, g->shift_x, g->shift_y,
                       static_cast<std::int64_t>(output_side(s)));
    const line_source* const changed = change ? &*change : nullptr;
    if (status st =
            parsed->nodata_cells.empty()
                ? write_outputs(lines, s, g->seed, pool, console, &guard, output_choice::all,
                                changed)
                : write_outputs_with_nodata(lines, parsed->nodata_cells, g->shift_x, g->shift_y, s,
                                            g->seed, pool, console, &guard, changed))
        return fail(*st);
    if (s.stats)
        console.note(
            terrain_report_text(measure_terrain(mesh.heights(), 1, s.mesh_size, s.wrap, pool)));
    console.finish();
    return 0;
}

int run(int argc, char** argv) {
    using namespace hevrit;
    result<command_line> parsed = read_options(argc, argv);
    if (!parsed) return print_error(parsed.err());
    if (parsed->help) return print_text(*parsed->help);
    if (parsed->pyramid_levels == 1) return run_parsed(&*parsed);
    // A pyramid: each level a run of its own from the same seed, the first
    // (the largest) first; the first that fails ends the pyramid.
    int seed = 0;
    if (parsed->s.seed) {
        seed = *parsed->s.seed;
    } else {
        result<int> clock = seed_from_clock();
        if (!clock) return print_error(clock.err());
        seed = *clock;
    }
    result<std::vector<settings>> levels =
        pyramid_settings(parsed->s, parsed->from_name.has_value(), parsed->pyramid_levels, seed);
    if (!levels) return print_error(levels.err());
    for (const settings& level : *levels) {
        command_line one = *parsed;
        one.s = level;
        one.pyramid_levels = 1;
        if (const int status = run_parsed(&one)) return status;
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    // The transform's worker threads allocate and free buffers of a few
    // hundred KiB; a fixed mmap threshold hands them back at once instead of
    // letting every thread's arena keep them beside the mesh.
    mallopt(M_MMAP_THRESHOLD, 64 * 1024);
    try {
        return run(argc, argv);
    } catch (const std::bad_alloc&) {
        // A buffer that cannot be had once the mesh is in place (a worker's
        // share of the draws, the output buffer) ends the run as a mesh that
        // cannot be had does; every worker has stopped by now.
        std::fputs("Could not allocate memory.\n", stderr);
        return 1;
    }
}
