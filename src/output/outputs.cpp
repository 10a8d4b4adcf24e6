// The output stage: the files of the settings started, their blocks made
// and written in one job, then committed in order.
#include "output/outputs.h"

#include <cstdint>

#include "output/mask_save.h"
#include "output/picture_save.h"
#include "output/save.h"

namespace hevrit {

// The order of the pushes is the order write_planned_outputs commits in, so a new kind of file
// must be pushed after the field for the field to be put under its name first.
std::vector<std::unique_ptr<output>> planned_outputs(const settings& s, int seed,
                                                     output_choice which,
                                                     const line_source* change) {
    std::vector<std::unique_ptr<output>> out;
    if (which == output_choice::all || which == output_choice::field) {
        if (s.tiles)
            for (std::unique_ptr<output>& t : tile_outputs(s, seed)) out.push_back(std::move(t));
        else
            out.push_back(field_output(s, seed));
    }
    if (which == output_choice::all || which == output_choice::beside_field)
        for (const requested_picture& p : requested_pictures(s))
            out.push_back(picture_output(s, p.kind, p.name));
    if (which == output_choice::all || which == output_choice::masks)
        for (std::unique_ptr<output>& m : mask_outputs(s, nullptr, change))
            out.push_back(std::move(m));
    return out;
}

status write_outputs(const line_source& lines, const settings& s, int seed, worker_pool& pool,
                     progress_sink& progress, temp_watch* watch, output_choice which,
                     const line_source* change) {
    return write_planned_outputs(planned_outputs(s, seed, which, change), lines, pool, progress,
                                 watch);
}

status write_planned_outputs(std::vector<std::unique_ptr<output>> outputs, const line_source& lines,
                             worker_pool& pool, progress_sink& progress, temp_watch* watch) {
    // With nothing planned the stage succeeds without starting a job.
    if (outputs.empty()) return {};
    // Outputs may size per-worker room by this count: picture_file keeps one scratch per worker
    // and indexes it by worker number, so it must match the pool that runs the blocks.
    const auto workers = static_cast<std::size_t>(pool.size());
    // Every file is started before any block is made; an early return destroys outputs, and with
    // it the files already started.
    for (const std::unique_ptr<output>& o : outputs)
        if (status st = o->start(lines, workers, progress, watch)) return st;
    // These are copies, with jobs[k] belonging to outputs[k]. Their functions may still point into
    // the output, as picture_file's do, so outputs must outlive the job.
    std::vector<ordered_blocks> jobs;
    jobs.reserve(outputs.size());
    for (const std::unique_ptr<output>& o : outputs) jobs.push_back(o->blocks());
    std::vector<bool> complete;
    {
        // Each file's blocks count towards its stage as they are written;
        // files of one stage (the two pictures) share its fraction.
        std::uint64_t blocks[progress_stage_count] = {};
        // A preview of 128 blocks and a normal map of 128 in one stage give it a total of 256, so
        // each block written counts for 1/256.
        for (std::size_t k = 0; k < jobs.size(); ++k)
            blocks[static_cast<std::size_t>(outputs[k]->stage())] += jobs[k].blocks;
        std::vector<std::unique_ptr<stage_progress>> stages;
        // Stages without blocks get a null entry, which keeps the index equal to the stage's
        // number.
        for (int st = 0; st < progress_stage_count; ++st)
            stages.push_back(blocks[st] == 0
                                 ? nullptr
                                 : std::make_unique<stage_progress>(
                                       progress, static_cast<progress_stage>(st), blocks[st]));
        for (std::size_t k = 0; k < jobs.size(); ++k) {
            const std::unique_ptr<stage_progress>& st =
                stages[static_cast<std::size_t>(outputs[k]->stage())];
            const stage_meter meter = st ? st->meter() : stage_meter{};
            // The old function is moved into the new one before the assignment replaces it. Only a
            // successful write is counted.
            jobs[k].write = [write = std::move(jobs[k].write), meter](std::size_t b,
                                                                      std::size_t slot) {
                const bool ok = write(b, slot);
                if (ok) meter.add(1);
                return ok;
            };
        }
        // Runs inside the scope because the meters come from stages, which is destroyed before the
        // first commit.
        complete = write_in_order(jobs, pool_runner(pool));
    }
    // Files not committed are discarded as outputs goes.
    for (std::size_t k = 0; k < outputs.size(); ++k)
        if (status st = outputs[k]->commit(complete[k], progress)) return st;
    return {};
}

status save_field(const field_mesh& mesh, const settings& s, const generated& g,
                  progress_sink& progress, temp_watch* watch, worker_pool* pool) {
    const mesh_lines lines(mesh, s.mesh_size, g.shift_x, g.shift_y,
                           static_cast<std::int64_t>(output_side(s)));
    // A named local, because write_outputs takes the pool by non-const reference; it lives until
    // that call returns.
    worker_pool one(1);
    return write_outputs(lines, s, g.seed, pool ? *pool : one, progress, watch,
                         output_choice::field);
}

}  // namespace hevrit
