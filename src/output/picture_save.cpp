// The pictures of a run, from the settings to the files.
#include "output/picture_save.h"

#include <cstring>

#include "core/formatted.h"

namespace hevrit {

picture_settings picture_settings_of(const settings& s, picture_kind kind) {
    picture_settings p;
    p.kind = kind;
    p.period = s.mesh_size;
    p.side = static_cast<std::int64_t>(output_side(s));
    p.wrap = s.wrap;
    p.relief = s.relief ? *s.relief : default_relief(s.mesh_size);
    p.water = s.water;
    p.green_down = s.green_down;
    return p;
}

std::vector<requested_picture> requested_pictures(const settings& s) {
    std::vector<requested_picture> out;
    if (s.preview_name) out.push_back({picture_kind::preview, *s.preview_name});
    if (s.normals_name) out.push_back({picture_kind::normals, *s.normals_name});
    return out;
}

const char* picture_progress(picture_kind kind) {
    return kind == picture_kind::preview ? "preview..." : "normal map...";
}

error picture_error(picture_kind kind, const picture_outcome& outcome) {
    const char* what = kind == picture_kind::preview ? "preview" : "normal map";
    const char* step = outcome.opening ? "open" : "write";
    if (outcome.error > 0)
        return error(stream::err, formatted("Couldn't %s %s file: %s\n", step, what,
                                            std::strerror(outcome.error)));
    return error(stream::err, formatted("Couldn't %s %s file\n", step, what));
}

line_gatherer written_field_lines(const complex_mesh& mesh, const settings& s, const generated& g) {
    return mesh_line_gatherer(mesh, s.mesh_size, g.shift_x, g.shift_y, output_side(s));
}

std::vector<made_picture> make_pictures(const settings& s, const line_gatherer& gather,
                                        worker_pool& pool, temp_watch* watch) {
    const block_runner run{
        static_cast<std::size_t>(pool.size()),
        [&pool](std::size_t blocks, const std::function<void(std::size_t, std::size_t)>& body) {
            pool.for_each_block_on_workers(blocks, body);
        }};
    std::vector<made_picture> made;
    for (const requested_picture& p : requested_pictures(s)) {
        made_picture m{p.kind, nullptr, {}};
        const picture_plan plan(picture_settings_of(s, p.kind));
        m.outcome = write_picture(plan, p.name, gather, run, watch, &m.file);
        const bool ok = m.outcome.ok();
        made.push_back(std::move(m));
        if (!ok) break;
    }
    return made;
}

status commit_pictures(std::vector<made_picture>& made, progress_sink& progress) {
    for (made_picture& m : made) {
        progress.now(picture_progress(m.kind));
        if (m.outcome.ok() && !m.file->commit())
            m.outcome = {m.file->error() != 0 ? m.file->error() : -1, false};
        if (!m.outcome.ok()) {
            progress.now("\n");
            return picture_error(m.kind, m.outcome);
        }
        progress.now("file written\n");
    }
    return {};
}

status save_pictures(const settings& s, const line_gatherer& gather, worker_pool& pool,
                     progress_sink& progress, temp_watch* watch) {
    std::vector<made_picture> made = make_pictures(s, gather, pool, watch);
    return commit_pictures(made, progress);
}

}  // namespace hevrit
