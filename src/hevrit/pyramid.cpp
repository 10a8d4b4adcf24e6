// The levels of a pyramid as settings: the programs and the C interface run
// each as a run of its own, so each level is exactly the -world run of its
// size.
#include "hevrit/pyramid.h"

#include "core/formatted.h"
#include "output/formats.h"

namespace hevrit {

std::string pyramid_level_name(const std::string& name, int level) {
    if (level == 0) return name;
    const std::string mark = formatted("_lod%d", level);
    const std::size_t slash = name.find_last_of('/');
    const std::size_t dot = name.find_last_of('.');
    // A dot that starts the file's own name ("dir/.hidden") is no extension.
    const std::size_t base = slash == std::string::npos ? 0 : slash + 1;
    if (dot == std::string::npos || dot <= base) return name + mark;
    return name.substr(0, dot) + mark + name.substr(dot);
}

result<std::vector<settings>> pyramid_settings(const settings& s, bool from_file, int levels,
                                               int seed) {
    if (from_file) return error(stream::out, "-pyramid: a field read with -from has one size\n");
    const int n = s.mesh_size;
    if (levels < 1 || levels > 30 || (n >> (levels - 1)) < 2 || n % (1 << (levels - 1)) != 0)
        return error(stream::out,
                     formatted("-pyramid: a mesh of %d does not halve evenly into %d levels of "
                               "2 or more\n",
                               n, levels));
    const std::string name = s.name ? *s.name : format_of(s.format).default_name;
    std::vector<settings> out;
    for (int l = 0; l < levels; ++l) {
        settings level = s;
        level.mesh_size = n >> l;
        level.world = true;
        level.seed = seed;
        if (l > 0) {
            // Everything a level writes goes under names of its own.
            level.name = pyramid_level_name(name, l);
            if (s.preview_name) level.preview_name = pyramid_level_name(*s.preview_name, l);
            if (s.normals_name) level.normals_name = pyramid_level_name(*s.normals_name, l);
            if (s.mask_prefix) level.mask_prefix = *s.mask_prefix + formatted("lod%d_", l);
        }
        out.push_back(level);
    }
    return out;
}

}  // namespace hevrit
