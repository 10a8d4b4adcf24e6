// A level-of-detail pyramid: the same world at N, N/2, N/4, ..., each level
// written to its own file by a run of its own.
#pragma once

#include <string>
#include <vector>

#include "core/error.h"
#include "core/settings.h"

namespace hevrit {

// The name of level l of a pyramid whose first level is written to name:
// "_lod<l>" goes before the extension ("terrain.png" -> "terrain_lod1.png"),
// or at the end when the name has none. Level 0 keeps name.
std::string pyramid_level_name(const std::string& name, int level);

// The settings of each level of a pyramid of levels levels over s: the
// mesh halved from level to level, -world set, the seed given (every level
// must draw the same world) and the level's file names: the field's from
// s's name or the format's default name, the pictures' from theirs (both
// by pyramid_level_name), the masks' prefix followed by "lod<l>_". Refused with a message when the
// mesh does not halve evenly down to a side of 2 at least, or when the run
// starts from a file (from_file), which has one size.
result<std::vector<settings>> pyramid_settings(const settings& s, bool from_file, int levels,
                                               int seed);

}  // namespace hevrit
