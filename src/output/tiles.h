// The tiles of a run: the written field cut into count x count files of one
// side, neighbours sharing their border line or position, each named and
// sized as its engine imports it. Where the field wraps around (a periodic
// field, or -edge), the outer tiles take their last line and position from
// the opposite border, as -edge does, so the tiled field is N + 1 samples
// wide; otherwise it is the N samples themselves.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/error.h"
#include "core/settings.h"

namespace hevrit {

struct tile {
    std::string name;
    int column = 0;  // i: counted east from the west border
    int row = 0;     // j: counted south from the north border
    // The tiled field's line and position the tile's first sample shows.
    std::int64_t first_line = 0;
    std::int64_t first_position = 0;
};

struct tile_plan {
    std::int64_t field_side = 0;  // the tiled field: N, or N + 1 where it wraps
    std::int64_t side = 0;        // of every tile: (field_side - 1) / count + 1
    // The tile's lines run from its southern one (Unity's z = 0 first), not
    // from its northern one as every other file's.
    bool south_first = false;
    std::vector<tile> tiles;  // rows from the north, each from the west
};

// Whether the tiles take the outer line and position from the opposite
// border: with -edge, and for a synthesised field that stays periodic
// (not cut by -wrapoff craters or erosion). A field read by -from is not.
bool tiles_wrap(const settings& s);

// The tiles s asks for, or why there can be none (status 1 on standard
// output): a count below 1 or above 256, a field that does not split into
// count tiles sharing their edges, a tile side the engine does not take
// (the message names the nearest mesh sizes that fit), a type the engine
// does not read. Each name is the output name with "_x<i>_y<j>" (Unity:
// "_X<i>_Z<j>", Z counted north from the southern row) before its
// extension.
result<tile_plan> plan_tiles(const settings& s);

}  // namespace hevrit
