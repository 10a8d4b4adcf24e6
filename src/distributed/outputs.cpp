// The output stage of a distributed run: the heightfield file or its
// tiles, then the pictures.
#include "distributed/outputs.h"

#include "distributed/stages.h"

namespace hevrit {

status write_outputs_distributed(slab& s, const settings& st, const generated& g,
                                 progress_sink& progress, temp_watch& watch) {
    if (status saved = st.tiles ? save_tiles_distributed(s, st, g, progress, watch)
                                : save_distributed(s, st, g, progress, watch))
        return saved;
    return save_pictures_distributed(s, st, g, progress, watch);
}

}  // namespace hevrit
