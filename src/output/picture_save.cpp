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

status save_pictures(const complex_mesh& mesh, const settings& s, const generated& g,
                     worker_pool& pool, progress_sink& progress, temp_watch* watch) {
    if (requested_pictures(s).empty()) return {};
    return save_pictures_from(
        s, mesh_line_gatherer(mesh, s.mesh_size, g.shift_x, g.shift_y, output_side(s)), pool,
        progress, watch);
}

status save_pictures_from(const settings& s, const line_gatherer& gather, worker_pool& pool,
                          progress_sink& progress, temp_watch* watch) {
    const block_runner run = [&pool](std::size_t blocks,
                                     const std::function<void(std::size_t)>& body) {
        pool.for_each_block(blocks, body);
    };
    for (const requested_picture& p : requested_pictures(s)) {
        progress.now(picture_progress(p.kind));
        const picture_plan plan(picture_settings_of(s, p.kind));
        const picture_outcome outcome = write_picture(plan, p.name, gather, run, watch);
        if (!outcome.ok()) {
            progress.now("\n");
            return picture_error(p.kind, outcome);
        }
        progress.now("file written\n");
    }
    return {};
}

}  // namespace hevrit
