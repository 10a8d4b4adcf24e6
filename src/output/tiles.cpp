// The tile plan: the sides each engine takes, the check of the field's side
// against them with the nearest sizes that fit, and the tiles' names and
// places.
#include "output/tiles.h"

#include <algorithm>
#include <cstdio>

#include "core/formatted.h"
#include "output/formats.h"

namespace hevrit {

namespace {

constexpr int max_tile_count = 256;

const char* kind_word(tile_kind k) {
    switch (k) {
        case tile_kind::unreal:
            return "unreal ";
        case tile_kind::unity:
            return "unity ";
        default:
            return "";
    }
}

// Unreal builds a landscape of components of 1 or 2 x 2 sections of 63, 127
// or 255 quads, at most 32 x 32 components: a tile of T samples is T - 1
// quads, sections * quads for up to 32 sections a side, or an even number up
// to 64.
bool unreal_side(std::int64_t t) {
    const std::int64_t quads = t - 1;
    for (const std::int64_t section : {63, 127, 255}) {
        if (quads % section != 0) continue;
        const std::int64_t sections = quads / section;
        if (sections >= 1 && (sections <= 32 || (sections <= 64 && sections % 2 == 0))) return true;
    }
    return false;
}

// Unity's terrain heightmaps: 2^n + 1 samples, 33 to 4097.
bool unity_side(std::int64_t t) {
    for (std::int64_t p = 32; p <= 4096; p *= 2)
        if (t == p + 1) return true;
    return false;
}

bool engine_side(tile_kind k, std::int64_t t) {
    if (t < 2) return false;
    switch (k) {
        case tile_kind::unreal:
            return unreal_side(t);
        case tile_kind::unity:
            return unity_side(t);
        default:
            return true;
    }
}

// The largest tile side any engine takes, and beyond: the search bound.
constexpr std::int64_t widest_tile = 255 * 64 + 1;

// The mesh whose tiles are t samples wide.
std::int64_t mesh_for(std::int64_t t, int count, bool wraps) {
    return count * (t - 1) + (wraps ? 0 : 1);
}

// "meshes that fit: 16320 (tiles of 4081) or 16764 (tiles of 4192)"; the
// nearest below and above n.
std::string nearest_meshes(tile_kind k, int count, bool wraps, std::int64_t n) {
    std::int64_t below = 0, below_t = 0, above = 0, above_t = 0;
    for (std::int64_t t = 2; t <= widest_tile; ++t) {
        if (!engine_side(k, t)) continue;
        const std::int64_t m = mesh_for(t, count, wraps);
        if (m < n) {
            below = m;
            below_t = t;
        } else if (m > n && above == 0) {
            above = m;
            above_t = t;
        }
    }
    std::string text;
    if (below > 0)
        text = formatted("%lld (tiles of %lld)", static_cast<long long>(below),
                         static_cast<long long>(below_t));
    if (above > 0)
        text += formatted("%s%lld (tiles of %lld)", text.empty() ? "" : " or ",
                          static_cast<long long>(above), static_cast<long long>(above_t));
    return text.empty() ? "none" : text;
}

error refuse(const std::string& text) {
    return error(stream::out, text);
}

}  // namespace

bool tiles_wrap(const settings& s) {
    if (s.edge) return true;
    if (s.from_file) return false;
    return s.wrap || (!s.craters && !s.erode);
}

result<tile_plan> plan_tiles(const settings& s) {
    const tile_layout& layout = *s.tiles;
    const int k = layout.count;
    const std::string what = formatted("-tiles %s%d", kind_word(layout.kind), k);
    if (k < 1 || k > max_tile_count)
        return refuse(formatted("%s: the count of tiles a side must be 1 to %d\n", what.c_str(),
                                max_tile_count));
    if (layout.kind == tile_kind::unreal && s.format != file_format::png &&
        s.format != file_format::r16)
        return refuse(what +
                      ": Unreal imports 16-bit PNG or RAW16 tiles; add -type png or "
                      "-type r16\n");
    if (layout.kind == tile_kind::unity && s.format != file_format::r16)
        return refuse(what + ": Unity imports RAW16 tiles; add -type r16\n");

    tile_plan plan;
    const bool wraps = tiles_wrap(s);
    const std::int64_t n = s.mesh_size;
    plan.field_side = n + (wraps ? 1 : 0);
    const std::int64_t quads = plan.field_side - 1;
    const char* field_words = wraps ? "with the shared edge" : "without a shared edge";
    if (quads < k || quads % k != 0 || !engine_side(layout.kind, quads / k + 1)) {
        std::string why;
        if (quads < k || quads % k != 0)
            why = formatted(
                "%lld samples (mesh %lld, %s) do not split into %d tiles sharing "
                "their edges",
                static_cast<long long>(plan.field_side), static_cast<long long>(n), field_words, k);
        else if (layout.kind == tile_kind::unreal)
            why = formatted(
                "tiles of %lld samples are no Unreal landscape size (sections of "
                "63, 127 or 255 quads)",
                static_cast<long long>(quads / k + 1));
        else
            why = formatted(
                "tiles of %lld samples are no Unity terrain size (2^n + 1, 33 to "
                "4097)",
                static_cast<long long>(quads / k + 1));
        return refuse(formatted("%s: %s; meshes that fit: %s\n", what.c_str(), why.c_str(),
                                nearest_meshes(layout.kind, k, wraps, n).c_str()));
    }
    plan.side = quads / k + 1;
    plan.south_first = layout.kind == tile_kind::unity;

    // The name's extension stays at the end: world.png gives world_x0_y0.png.
    const std::string name = output_name(s);
    const std::size_t slash = name.find_last_of('/');
    std::size_t dot = name.find_last_of('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash) ||
        dot == (slash == std::string::npos ? 0 : slash + 1))
        dot = name.size();
    const std::string stem = name.substr(0, dot);
    const std::string extension = name.substr(dot);
    for (int j = 0; j < k; ++j)
        for (int i = 0; i < k; ++i) {
            tile t;
            t.column = i;
            t.row = j;
            t.first_line = j * (plan.side - 1);
            t.first_position = i * (plan.side - 1);
            t.name = stem +
                     (layout.kind == tile_kind::unity ? formatted("_X%d_Z%d", i, k - 1 - j)
                                                      : formatted("_x%d_y%d", i, j)) +
                     extension;
            plan.tiles.push_back(std::move(t));
        }
    return plan;
}

}  // namespace hevrit
