// The marked cells take the value each file shows for them right in the
// held lines while that file is written, so every writer of the output
// stage (the field, its tiles, the pictures gathered on rank 0, the masks
// and their drainage) reads them as hevrit's marked line source gives them;
// what the run made there comes back afterwards, for the measurements.
#include "distributed/nodata_outputs.h"

#include <cstddef>
#include <limits>

#include "distributed/masks.h"
#include "distributed/outputs.h"
#include "distributed/stages.h"

namespace hevrit {

namespace {

// The held samples marked in cells, set to v.
void show_marked(slab& s, const std::vector<std::uint8_t>& cells, float v) {
    float* const held = s.field_at(0, s.y0);
    for (std::size_t k = 0; k < cells.size(); ++k)
        if (cells[k]) held[k] = v;
}

}  // namespace

status write_outputs_with_nodata_distributed(slab& s, const std::vector<std::uint8_t>& cells,
                                             const settings& st, const generated& g,
                                             progress_sink& progress, temp_watch& watch) {
    float* const held = s.field_at(0, s.y0);
    std::vector<float> made;
    for (std::size_t k = 0; k < cells.size(); ++k)
        if (cells[k]) made.push_back(held[k]);
    auto written = [&]() -> status {
        if (st.format != file_format::tif) {
            show_marked(s, cells, 0.0f);
            return write_outputs_distributed(s, st, g, progress, watch);
        }
        // The TIFF first, as the stage puts the field first, then the rest.
        show_marked(s, cells, std::numeric_limits<float>::quiet_NaN());
        if (status saved = st.tiles ? save_tiles_distributed(s, st, g, progress, watch)
                                    : save_distributed(s, st, g, progress, watch))
            return saved;
        show_marked(s, cells, 0.0f);
        if (status pictures = save_pictures_distributed(s, st, g, progress, watch)) return pictures;
        return save_masks_distributed(s, st, g, progress, watch);
    };
    const status st_written = written();
    std::size_t next = 0;
    for (std::size_t k = 0; k < cells.size(); ++k)
        if (cells[k]) held[k] = made[next++];
    return st_written;
}

}  // namespace hevrit
