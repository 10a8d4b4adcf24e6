// The mask files of a run: which the settings ask for and under what names,
// made from the finished field after the heightfield file is written, each
// through a temporary file put under its name only once every one is
// complete.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "core/error.h"
#include "core/pool.h"
#include "core/progress.h"
#include "core/settings.h"
#include "output/mask_layers.h"
#include "output/output_file.h"
#include "synthesis/mesh.h"
#include "synthesis/sequence.h"

namespace hevrit {

// The files -masks writes when no layers are picked: every layer the run
// can make as a picture, and the drained area also as exact values.
std::vector<mask_file> default_mask_files();

// The files the settings ask for, in the order they are written, with
// their names: the prefix, the layer's name and ".png" or ".tif". None
// without a prefix.
struct requested_mask {
    mask_file file;
    std::string name;
};
std::vector<requested_mask> requested_masks(const settings& s);

// Whether any of them needs the drainage of the whole field.
bool masks_need_flow(const settings& s);

// A mask file made but not yet under its name, or the failure that stopped
// it: error is 0 when it was made, else the errno of the first failure (or
// -1 when none was known); opening says the file could not even be opened.
struct made_mask {
    requested_mask request;
    std::unique_ptr<output_file> file;
    int error = 0;
    bool opening = false;
};

// Makes the mask files of s from the heights h of the written field
// (flow, when a layer needs it, is compute_flow's of them), the lines of
// every file made together in fixed blocks shared out over pool and written
// in order. Stops at the first file that fails. Prints nothing (messages of
// the TIFF library go to progress as warnings) and puts nothing under a
// name; watch, when given, hears of the temporary files.
std::vector<made_mask> make_masks(const settings& s, const height_view& h, const flow_field* flow,
                                  worker_pool& pool, progress_sink& progress,
                                  temp_watch* watch = nullptr);

// Puts made masks under their names in order, each with its progress text
// ("rivers mask..." or, for exact values, "flow values...", then "file
// written\n"). At the first failure, made or put, returns its error
// ("Couldn't write rivers mask file: <reason>\n" on standard error) and
// discards the masks not yet put.
status commit_masks(std::vector<made_mask>& made, progress_sink& progress);

// The masks of a run of the program, from its finished mesh: the written
// field is laid out in the mesh's imaginary parts (free once the field is
// finished), its drainage computed when needed, then make_masks and
// commit_masks. Nothing when the settings ask for no masks.
status save_masks(complex_mesh& mesh, const settings& s, const generated& g, worker_pool& pool,
                  progress_sink& progress, temp_watch* watch = nullptr);

}  // namespace hevrit
