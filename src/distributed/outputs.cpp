// The output stage of a distributed run: the heightfield file or its
// tiles, then the pictures, then the masks.
#include "distributed/outputs.h"

#include "distributed/masks.h"
#include "distributed/stages.h"

namespace hevrit {

status write_outputs_distributed(slab& s, const settings& st, const generated& g,
                                 progress_sink& progress, temp_watch& watch) {
    if (status saved = st.tiles ? save_tiles_distributed(s, st, g, progress, watch)
                                : save_distributed(s, st, g, progress, watch))
        return saved;
    if (status pictures = save_pictures_distributed(s, st, g, progress, watch)) return pictures;
    return save_masks_distributed(s, st, g, progress, watch);
}

}  // namespace hevrit
