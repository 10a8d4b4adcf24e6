// hevrit: fractal terrain heightfields by spectral synthesis. Reads the
// command line, runs the generation sequence and the save, and prints what
// they report; the only place that prints and chooses the exit status.
#include <malloc.h>

#include <exception>
#include <new>
#include <system_error>
#include <thread>

#include "core/pool.h"
#include "output/picture_save.h"
#include "output/save.h"
#include "run/cli.h"
#include "run/console.h"
#include "run/temp_guard.h"
#include "synthesis/sequence.h"
#include "synthesis/terrain_stats.h"

namespace {

int run(int argc, char** argv) {
    using namespace hevrit;
    result<command_line> parsed = read_options(argc, argv);
    if (!parsed) return print_error(parsed.err());
    const settings& s = parsed->s;
    console_sink console;
    if (s.from_name) {
        // The file gives the mesh size; its advisory would not help.
        if (status st = read_start_field(*parsed)) return print_error(*st);
    } else {
        console.note(advisory_text(s.mesh_size));
    }
    if (status st = check_command_line(*parsed)) return print_error(*st);
    console.note(echo_text(s));

    worker_pool pool(s.threads);
    complex_mesh mesh;
    const start_field* start = parsed->start ? &*parsed->start : nullptr;
    result<generated> g = generate(s, mesh, pool, console, start);
    if (!g) return print_error(g.err());
    // The pictures are made on the pool while this thread writes the file,
    // which takes one core; they are put under their names, with their
    // progress text, once the file is.
    // Removes the temporary files, the field's and the pictures', should the
    // run be ended by a signal.
    signal_temp_guard guard;
    std::vector<made_picture> pictures;
    std::exception_ptr picture_failure;
    auto make = [&] {
        try {
            pictures = make_pictures(s, written_field_lines(mesh, s, *g), pool, &guard);
        } catch (...) {
            picture_failure = std::current_exception();
        }
    };
    std::thread picture_thread;
    bool make_after = false;
    if (!requested_pictures(s).empty()) {
        try {
            picture_thread = std::thread(make);
        } catch (const std::system_error&) {
            make_after = true;  // no thread to be had: one after the other
        }
    }
    // The pool encodes the file's lines unless the pictures have it.
    worker_pool* const save_pool = picture_thread.joinable() ? nullptr : &pool;
    status saved;
    try {
        saved = save_field(mesh, s, *g, console, &guard, save_pool);
    } catch (...) {
        if (picture_thread.joinable()) picture_thread.join();
        throw;
    }
    if (picture_thread.joinable()) picture_thread.join();
    if (make_after && !saved) make();
    if (picture_failure) std::rethrow_exception(picture_failure);
    if (saved) return print_error(*saved);
    if (status st = commit_pictures(pictures, console)) return print_error(*st);
    if (s.stats)
        console.note(
            terrain_report_text(measure_terrain(mesh.samples(), 2, s.mesh_size, s.wrap, pool)));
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
