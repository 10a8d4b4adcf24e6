// The checks of the mask settings: their values, the layers a run can make
// and the names of their files.
#include <cmath>
#include <set>

#include "core/formatted.h"
#include "hevrit/validate.h"
#include "output/formats.h"
#include "output/mask_save.h"
#include "synthesis/drainage.h"

namespace hevrit {

namespace {

error fatal(const std::string& text) {
    return error(stream::out, text);
}

// Wider rivers would paint discs of a tenth of the field around every
// river sample: slow, and no longer rivers.
constexpr double max_river_width = 0.05;

}  // namespace

status check_river_area(double share) {
    if (!(share > 0.0 && share <= 1.0))
        return fatal(
            "-rivers: the drained share of the field's area must lie above 0 and at most 1\n");
    return {};
}

status check_river_width(double share) {
    if (!(share >= 0.0 && share <= max_river_width))
        return fatal(
            "-riverwidth: the widest river's share of the field's side must lie from 0 to "
            "0.05\n");
    return {};
}

status check_splat(double rock_slope, double snow_height, double sand_wetness) {
    if (!(rock_slope > 0.0 && rock_slope < 90.0))
        return fatal("-splat: the rock slope is in degrees, above 0 and below 90\n");
    if (!std::isfinite(snow_height) || !std::isfinite(sand_wetness))
        return fatal("-splat: the snow height and the sand wetness must be finite numbers\n");
    return {};
}

status check_masks(const settings& s) {
    if (status st = check_river_area(s.river_area)) return st;
    if (status st = check_river_width(s.river_width)) return st;
    if (status st = check_splat(s.rock_slope, s.snow_height, s.sand_wetness)) return st;
    if (!s.mask_prefix) {
        if (!s.mask_files.empty())
            return fatal("-layers: the layers are written with -masks <prefix>\n");
        return {};
    }
    for (const mask_file& f : s.mask_files) {
        const int layer = static_cast<int>(f.layer);
        if (layer < 0 || layer >= mask_layer_count) return fatal("-layers: no such layer\n");
        if (f.layer == mask_layer::splat && f.exact)
            return fatal("-layers: the splat map is an RGBA picture: give splat or splat.png\n");
        if (f.layer == mask_layer::deposition)
            return fatal(
                "-layers: the erosion stage does not record what it lays down, so there is no "
                "deposition layer to write\n");
    }
    // Line N of the shared edge repeats line 0, which only a field that
    // wraps continues; the masks' differences and drainage would not.
    if (s.edge && !s.wrap)
        return fatal(
            "-masks: with -wrapoff the shared edge of -edge is not the field's continuation, so "
            "the masks cannot follow it; leave out one of them\n");
    if (masks_need_flow(s) && s.mesh_size > drainage::max_side)
        return fatal(
            "-masks: the flow layers work on meshes up to 32768; pick others with -layers\n");
    // Every file of the run under a name of its own.
    std::set<std::string> names{output_name(s)};
    if (s.preview_name) names.insert(*s.preview_name);
    if (s.normals_name) names.insert(*s.normals_name);
    for (const requested_mask& r : requested_masks(s))
        if (!names.insert(r.name).second)
            return fatal(
                formatted("-masks: %s would be written twice; every file needs a name of its own\n",
                          r.name.c_str()));
    return {};
}

}  // namespace hevrit
