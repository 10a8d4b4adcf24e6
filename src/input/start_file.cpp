// The start field of a run, from a file.
#include "input/start_file.h"

#include <utility>

#include "input/read_field.h"

namespace hevrit {

result<start_file> read_start_file(const std::string& path) {
    read_field_result r = read_field(path, widest_start_field);
    if (!r.ok)
        return error(stream::out, r.message,
                     r.out_of_memory ? error_kind::out_of_memory : error_kind::bad_input);
    return start_file{start_field{r.side, std::move(r.heights)}, std::move(r.geo),
                      std::move(r.nodata_cells), std::move(r.nodata)};
}

void carry_placement(std::optional<georeference> from, settings& s) {
    if (!from || s.format != file_format::tif) return;
    // A place of its own, by code or by keys, wins over the file's; an s.geo with neither gives
    // way to it.
    if (s.geo && (s.geo->epsg != 0 || !s.geo->key_directory.empty())) return;
    // Taken before s.geo is replaced below, or the nodata set there would be lost; it overrides
    // the one in from.
    if (s.geo) from->nodata = s.geo->nodata;
    s.geo = std::move(from);
}

}  // namespace hevrit
