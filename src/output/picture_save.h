// The pictures of a run: the preview and the normal map its settings ask
// for, made from the finished field after the heightfield file is written.
#pragma once

#include <memory>
#include <vector>

#include "core/error.h"
#include "core/pool.h"
#include "core/progress.h"
#include "core/settings.h"
#include "output/output_file.h"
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

// A picture made but not yet under its name, or the failure that stopped
// it.
struct made_picture {
    picture_kind kind;
    std::unique_ptr<output_file> file;  // complete, in its temporary file
    picture_outcome outcome;
};

// Makes the pictures the settings ask for, in order, from the written
// field's lines (side lines of side positions, the peak shift and the
// shared edge in place), their blocks shared out over pool; stops after the
// first that fails. Prints nothing and puts nothing under a name; watch,
// when given, hears of the temporary files.
std::vector<made_picture> make_pictures(const settings& s, const line_gatherer& gather,
                                        worker_pool& pool, temp_watch* watch = nullptr);

// The gatherer of the finished n x n field of mesh, moved by g's shifts as
// the heightfield file is.
line_gatherer written_field_lines(const complex_mesh& mesh, const settings& s, const generated& g);

// Puts made pictures under their names in order, each with its progress
// text ("preview..." and "file written\n"); returns at the first failure,
// made or put, whose picture leaves nothing under its name. Pictures not
// put are discarded.
status commit_pictures(std::vector<made_picture>& made, progress_sink& progress);

// make_pictures and commit_pictures in one.
status save_pictures(const settings& s, const line_gatherer& gather, worker_pool& pool,
                     progress_sink& progress, temp_watch* watch = nullptr);

}  // namespace hevrit
