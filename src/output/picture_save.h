// The pictures of a run: the preview and the normal map its settings ask
// for, made from the finished field after the heightfield file is written.
#pragma once

#include "core/error.h"
#include "core/pool.h"
#include "core/progress.h"
#include "core/settings.h"
#include "output/picture.h"
#include "synthesis/mesh.h"
#include "synthesis/sequence.h"

namespace hevrit {

// The picture of the given kind as the settings describe it: made from the
// written field (side N, or N + 1 with the shared edge), slopes wrapping
// unless -wrapoff, the relief given or the default of the mesh size.
picture_settings picture_settings_of(const settings& s, picture_kind kind);

// The kinds the settings ask for, in the order they are written (preview
// first), with their names.
struct requested_picture {
    picture_kind kind;
    const std::string& name;
};
std::vector<requested_picture> requested_pictures(const settings& s);

// The progress text that opens the writing of a picture: "preview..." or
// "normal map..."; "file written\n" follows it when it is complete.
const char* picture_progress(picture_kind kind);

// The error for a picture that could not be written, on standard error:
// "Couldn't open preview file: <reason>\n", "Couldn't write normal map
// file: <reason>\n" and so on.
error picture_error(picture_kind kind, const picture_outcome& outcome);

// Writes every picture the settings ask for from the finished n x n field of
// mesh, moved by g's shifts as the heightfield file is, its blocks shared
// out over pool. Returns at the first picture that fails, which leaves
// nothing under its name.
status save_pictures(const complex_mesh& mesh, const settings& s, const generated& g,
                     worker_pool& pool, progress_sink& progress, temp_watch* watch = nullptr);

// The same from any source of the written field's lines (side lines of
// side positions, the peak shift and the shared edge in place).
status save_pictures_from(const settings& s, const line_gatherer& gather, worker_pool& pool,
                          progress_sink& progress, temp_watch* watch = nullptr);

}  // namespace hevrit
