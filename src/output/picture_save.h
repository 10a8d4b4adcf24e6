// The pictures of a run: the preview and the normal map its settings ask
// for, made from the finished field beside the heightfield file.
#pragma once

#include <memory>
#include <vector>

#include "core/error.h"
#include "core/progress.h"
#include "core/settings.h"
#include "output/outputs.h"
#include "output/picture.h"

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

// The picture of the given kind as a file of the output stage, under name.
// Its progress text, "preview..." or "normal map..." and then "file
// written\n", is given when it is put under its name; a picture that
// cannot be opened says so then.
std::unique_ptr<output> picture_output(const settings& s, picture_kind kind,
                                       const std::string& name);

}  // namespace hevrit
