// The C interface over the C++ one: the C settings struct read into a
// settings value (only the members the caller's struct has), the calls of
// hevrit.h behind it, and every failure, an escaping exception included,
// turned into a code and a message the caller owns.
#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <type_traits>

#include "core/formatted.h"
#include "hevrit/hevrit.h"
#include "hevrit/hevrit_c.h"
#include "hevrit/marked_field.h"
#include "hevrit/pyramid.h"
#include "input/start_file.h"
#include "output/formats.h"
#include "output/mask_layers.h"
#include "random/random_stream.h"

struct hevrit_field {
    hevrit::field f;
    std::optional<hevrit::georeference> geo;  // of the GeoTIFF it was started from
    // The start file's cells holding no value, laid out as f's samples, and
    // the file's mark for them; empty when it marked none.
    std::vector<std::uint8_t> nodata_cells;
    std::string nodata_mark;
};

struct hevrit_placement {
    hevrit::georeference geo;
};

struct hevrit_masks {
    hevrit::masks m;
};

namespace hevrit {

namespace {

// The first version of each struct ends with these members; a caller's
// struct may be as long or longer, never shorter.
constexpr std::size_t first_settings_size = offsetof(hevrit_settings, green_down) + sizeof(int);
constexpr std::size_t first_run_size = offsetof(hevrit_run, user) + sizeof(void*);

// The stage numbers of the C interface are the library's.
static_assert(HEVRIT_STAGE_BAND_FILL == static_cast<int>(progress_stage::band_fill) &&
              HEVRIT_STAGE_TRANSFORM == static_cast<int>(progress_stage::transform) &&
              HEVRIT_STAGE_EROSION == static_cast<int>(progress_stage::erosion) &&
              HEVRIT_STAGE_CRATERS == static_cast<int>(progress_stage::craters) &&
              HEVRIT_STAGE_SAVE == static_cast<int>(progress_stage::save) &&
              HEVRIT_STAGE_PICTURES == static_cast<int>(progress_stage::pictures) &&
              HEVRIT_STAGE_TILES == static_cast<int>(progress_stage::tiles) &&
              HEVRIT_STAGE_MASKS == static_cast<int>(progress_stage::masks));

static_assert(HEVRIT_TILES_GRID == static_cast<int>(tile_kind::grid) &&
              HEVRIT_TILES_UNREAL == static_cast<int>(tile_kind::unreal) &&
              HEVRIT_TILES_UNITY == static_cast<int>(tile_kind::unity));

static_assert(HEVRIT_MASK_FLOW == static_cast<int>(mask_layer::flow) &&
              HEVRIT_MASK_RIVERS == static_cast<int>(mask_layer::rivers) &&
              HEVRIT_MASK_LAKES == static_cast<int>(mask_layer::lakes) &&
              HEVRIT_MASK_SLOPE == static_cast<int>(mask_layer::slope) &&
              HEVRIT_MASK_CURVATURE == static_cast<int>(mask_layer::curvature) &&
              HEVRIT_MASK_WETNESS == static_cast<int>(mask_layer::wetness) &&
              HEVRIT_MASK_DEPOSITION == static_cast<int>(mask_layer::deposition) &&
              HEVRIT_MASK_SPLAT == static_cast<int>(mask_layer::splat) &&
              HEVRIT_MASK_LAYERS == mask_layer_count);

// Stores text for the caller, when it asked for it, and gives the code.
int fail(int code, const std::string& text, char** message) {
    if (message != nullptr) {
        *message = static_cast<char*>(std::malloc(text.size() + 1));
        if (*message != nullptr) std::memcpy(*message, text.c_str(), text.size() + 1);
    }
    return code;
}

int succeed(char** message) {
    if (message != nullptr) *message = nullptr;
    return HEVRIT_OK;
}

// The code of an error from a step: its kind, in the order of the codes.
int code_of(const error& e) {
    switch (e.kind) {
        case error_kind::bad_settings:
            return HEVRIT_BAD_SETTINGS;
        case error_kind::bad_input:
            return HEVRIT_BAD_INPUT;
        case error_kind::out_of_memory:
            return HEVRIT_OUT_OF_MEMORY;
        case error_kind::write_failed:
            return HEVRIT_WRITE_FAILED;
        case error_kind::internal:
            break;
    }
    return HEVRIT_INTERNAL;
}

// Runs body, turning what it throws into a code: the C caller cannot catch.
template <class Body>
int guarded(char** message, Body body) {
    try {
        return body();
    } catch (const std::bad_alloc&) {
        return fail(HEVRIT_OUT_OF_MEMORY, "Could not allocate memory.\n", message);
    } catch (const std::exception& e) {
        return fail(HEVRIT_INTERNAL, formatted("internal error: %s\n", e.what()), message);
    } catch (...) {
        return fail(HEVRIT_INTERNAL, "internal error\n", message);
    }
}

// How a C member stands for a settings member: the same number, a flag
// (0 or not) for a bool, a text (NULL: none) for an optional string, and a
// format code for the format.
void take(int& to, int from) {
    to = from;
}
void take(double& to, double from) {
    to = from;
}
void take(bool& to, int from) {
    to = from != 0;
}
void take(file_format& to, int from) {
    to = static_cast<file_format>(from);
}
void take(std::optional<std::string>& to, const char* from) {
    if (from == nullptr)
        to.reset();
    else
        to = std::string(from);
}

int c_value(int v) {
    return v;
}
double c_value(double v) {
    return v;
}
int c_value(bool v) {
    return v ? 1 : 0;
}
int c_value(file_format v) {
    return static_cast<int>(v);
}
const char* c_value(const std::optional<std::string>&) {
    return nullptr;  // a default text is none
}

// One C member copied to the settings member of the same meaning, and its
// default taken from a default settings value.
template <auto C, auto S>
void read_plain(const hevrit_settings& c, settings& s) {
    take(s.*S, c.*C);
}
template <auto C, auto S>
void default_plain(const settings& d, hevrit_settings& c) {
    c.*C = c_value(d.*S);
}

// A use_ flag and two values standing for an optional pair (limits, a
// filter, erosion, the peak): the pair is set only when the flag is. The
// values' defaults are the pair's own, or zero where the C interface has
// always given zero.
enum class pair_default { of_type, zero };
template <auto Use, auto A, auto B, auto S>
void read_pair(const hevrit_settings& c, settings& s) {
    using pair = typename std::remove_reference_t<decltype(s.*S)>::value_type;
    if (c.*Use) s.*S = pair{c.*A, c.*B};
}
template <auto A, auto B, auto S, pair_default D>
void default_pair(const settings&, hevrit_settings& c) {
    using pair = typename std::remove_reference_t<decltype(settings{}.*S)>::value_type;
    if constexpr (D == pair_default::of_type) {
        const auto [a, b] = pair{};
        c.*A = a;
        c.*B = b;
    } else {
        c.*A = 0;
        c.*B = 0;
    }
}

// A use_ flag and one value standing for an optional number (the seed, the
// relief); the value's default is zero.
template <auto Use, auto V, auto S>
void read_one(const hevrit_settings& c, settings& s) {
    if (c.*Use) s.*S = c.*V;
}
template <auto V>
void default_one(const settings&, hevrit_settings& c) {
    c.*V = 0;
}

struct member_link {
    void (*read)(const hevrit_settings&, settings&);
    void (*init)(const settings&, hevrit_settings&);
};

template <auto C, auto S>
constexpr member_link plain() {
    return {read_plain<C, S>, default_plain<C, S>};
}
template <auto Use, auto A, auto B, auto S, pair_default D = pair_default::of_type>
constexpr member_link optional_pair() {
    return {read_pair<Use, A, B, S>, default_pair<A, B, S, D>};
}
template <auto Use, auto V, auto S>
constexpr member_link optional_one() {
    return {read_one<Use, V, S>, default_one<V>};
}

using hs = hevrit_settings;
using ss = settings;

// Every option that is one C member (or a use_ flag and its values) and one
// settings member. The bands, the masks and the map are read below the
// table, since their shapes differ between the two sides.
constexpr member_link members[] = {
    plain<&hs::mesh_size, &ss::mesh_size>(),
    plain<&hs::power, &ss::power>(),
    optional_pair<&hs::use_limit, &hs::limit_low, &hs::limit_high, &ss::limit>(),
    optional_one<&hs::use_seed, &hs::seed, &ss::seed>(),
    plain<&hs::craters, &ss::craters>(),
    plain<&hs::crater_density, &ss::crater_density>(),
    plain<&hs::crater_depth, &ss::crater_depth>(),
    plain<&hs::crater_size, &ss::crater_size>(),
    plain<&hs::wrap, &ss::wrap>(),
    optional_pair<&hs::erode, &hs::erode_amount, &hs::erode_talus, &ss::erode>(),
    optional_pair<&hs::use_peak, &hs::peak_x, &hs::peak_y, &ss::peak>(),
    optional_pair<&hs::use_band_pass, &hs::band_pass_freq, &hs::band_pass_q, &ss::band_pass>(),
    optional_pair<&hs::use_band_reject, &hs::band_reject_freq, &hs::band_reject_q,
                  &ss::band_reject>(),
    optional_pair<&hs::use_low_pass, &hs::low_pass_freq, &hs::low_pass_order, &ss::low_pass>(),
    optional_pair<&hs::use_high_pass, &hs::high_pass_freq, &hs::high_pass_order, &ss::high_pass>(),
    plain<&hs::format, &ss::format>(),
    plain<&hs::name, &ss::name>(),
    plain<&hs::edge, &ss::edge>(),
    plain<&hs::preview_name, &ss::preview_name>(),
    plain<&hs::normals_name, &ss::normals_name>(),
    plain<&hs::water, &ss::water>(),
    optional_one<&hs::use_relief, &hs::relief, &ss::relief>(),
    plain<&hs::green_down, &ss::green_down>(),
    plain<&hs::mask_prefix, &ss::mask_prefix>(),
    plain<&hs::river_area, &ss::river_area>(),
    plain<&hs::rock_slope, &ss::rock_slope>(),
    plain<&hs::snow_height, &ss::snow_height>(),
    plain<&hs::sand_wetness, &ss::sand_wetness>(),
    plain<&hs::world, &ss::world>(),
    plain<&hs::exr_half, &ss::exr_half>(),
    optional_pair<&hs::use_heights, &hs::heights_low, &hs::heights_high, &ss::heights,
                  pair_default::zero>(),
    plain<&hs::river_width, &ss::river_width>(),
};

hevrit_settings default_c_settings() {
    const settings d;
    hevrit_settings out{};
    out.size = sizeof out;
    for (const member_link& m : members) m.init(d, out);
    out.band_count = 1;
    for (double& v : out.dimension) v = band{}.dimension;
    for (double& v : out.weight) v = band{}.weight;
    return out;
}

// The caller's struct, its missing later members given their defaults.
bool read_struct_settings(const hevrit_settings* in, hevrit_settings& out) {
    if (in == nullptr || in->size < first_settings_size) return false;
    out = default_c_settings();
    std::memcpy(&out, in, std::min(in->size, sizeof out));
    return true;
}

std::optional<std::string> text_of(const char* p) {
    if (p == nullptr) return std::nullopt;
    return std::string(p);
}

settings settings_of(const hevrit_settings& in) {
    settings s;
    for (const member_link& m : members) m.read(in, s);
    // A band count out of range reaches validation as a spectrum of no band
    // or of one band too many, which it names.
    const int count = in.band_count < 0 ? 0 : std::min(in.band_count, max_bands + 1);
    s.bands.assign(static_cast<std::size_t>(count), band{});
    for (int i = 0; i < std::min(count, max_bands); ++i)
        s.bands[static_cast<std::size_t>(i)] = band{in.dimension[i], i == 0 ? 1.0 : in.weight[i]};
    // A layer out of range reaches validation, which names it.
    for (int i = 0; i < std::clamp(in.mask_count, 0, mask_layer_count); ++i)
        s.mask_files.push_back({static_cast<mask_layer>(in.mask_layer[i]), in.mask_exact[i] != 0});
    if (in.use_geo) {
        georeference g;
        g.epsg = in.geo_epsg;
        g.west = in.geo_west;
        g.north = in.geo_north;
        g.pixel_size = in.geo_pixel_size;
        g.pixel_is_point = in.geo_pixel_is_point != 0;
        s.geo = g;
    }
    if (in.use_nodata) {
        if (!s.geo) s.geo = georeference{};
        // As the command line keeps it: every digit of the double.
        s.geo->nodata = formatted("%.17g", in.nodata);
    }
    // A layout out of range reaches validation as a grid of no tiles.
    if (in.use_tiles) {
        const bool known =
            in.tiles_kind >= HEVRIT_TILES_GRID && in.tiles_kind <= HEVRIT_TILES_UNITY;
        s.tiles = tile_layout{known ? static_cast<tile_kind>(in.tiles_kind) : tile_kind::grid,
                              known ? in.tiles_count : 0};
    }
    // After -geo and -nodata, as the program reads the -from file after its
    // options.
    if (in.placement != nullptr) carry_placement(in.placement->geo, s);
    return s;
}

// The settings and the run options of a call, or the code of why not.
struct call {
    settings s;
    run_options options;
    std::optional<std::string> from_name;  // the file to start from
    // The caller's arrays beside the samples (mesh_size squared each).
    const float* erosion_change = nullptr;
    const std::uint8_t* nodata_cells = nullptr;
};

int read_call(const hevrit_settings* cs, const hevrit_run* cr, call& out, char** message) {
    hevrit_settings c;
    if (!read_struct_settings(cs, c))
        return fail(HEVRIT_BAD_SETTINGS,
                    "settings: the struct was not filled by hevrit_settings_init\n", message);
    out.s = settings_of(c);
    out.from_name = text_of(c.from_name);
    out.erosion_change = c.erosion_change;
    out.nodata_cells = c.nodata_cells;
    out.s.from_file = out.from_name.has_value() || c.nodata_cells != nullptr;
    // The mark of the cells' file names them in a TIFF placed on the map,
    // unless nodata gave another, as the program's -from does.
    if (c.nodata_cells != nullptr && c.nodata_mark != nullptr && out.s.geo &&
        out.s.geo->nodata.empty())
        out.s.geo->nodata = c.nodata_mark;
    if (cr == nullptr) return HEVRIT_OK;
    if (cr->size < first_run_size)
        return fail(HEVRIT_BAD_SETTINGS, "run: the struct was not filled by hevrit_run_init\n",
                    message);
    hevrit_run r{};
    std::memcpy(&r, cr, std::min(cr->size, sizeof r));
    if (r.threads < 0)
        return fail(HEVRIT_BAD_SETTINGS, "threads: the number of threads must not be negative\n",
                    message);
    out.options.threads = r.threads;
    if (r.fraction != nullptr) {
        out.options.fraction = [fn = r.fraction, user = r.user](
                                   progress_stage stage, std::uint64_t done, std::uint64_t total) {
            fn(user, static_cast<int>(stage), done, total);
        };
    }
    if (r.progress != nullptr) {
        out.options.progress = [fn = r.progress, user = r.user](stream to, std::string_view text) {
            const std::string copy(text);  // ends in the 0 the C side expects
            fn(user, to == stream::out ? HEVRIT_STREAM_OUT : HEVRIT_STREAM_ERR, copy.c_str(),
               copy.size());
        };
    }
    return HEVRIT_OK;
}

// The layers of a call that makes a field: it writes none, so they need no
// prefix for their files, but the deposition layer asks erosion to record
// its change.
void layers_unwritten(settings& s) {
    if (!s.mask_prefix && !s.mask_files.empty()) s.mask_prefix = std::string();
}

// Hands a made field to the caller.
int hand_over(result<field> made, hevrit_field** out, char** message) {
    if (!made) return fail(code_of(made.err()), made.err().text(), message);
    *out = new hevrit_field{std::move(*made), std::nullopt, {}, {}};
    return succeed(message);
}

// The caller's samples as a field; every sample must lie in [0, 1], which
// the encoders rely on. Cells holding no value are the lowest height, as
// every file but a float TIFF shows them; the erosion change rides along.
int field_of(const call& c, const float* samples, int side, int seed, field& f, char** message) {
    if (samples == nullptr || side < 1)
        return fail(HEVRIT_BAD_INPUT, "samples: a field needs a side of at least 1\n", message);
    const std::size_t count = static_cast<std::size_t>(side) * static_cast<std::size_t>(side);
    for (std::size_t i = 0; i < count; ++i)
        if (!(samples[i] >= 0.0f && samples[i] <= 1.0f))
            return fail(HEVRIT_BAD_INPUT, "samples: every sample must lie in [0, 1]\n", message);
    f.side = side;
    f.seed = seed;
    f.samples.assign(samples, samples + count);
    if (c.nodata_cells != nullptr)
        for (std::size_t i = 0; i < count; ++i)
            if (c.nodata_cells[i] != 0) f.samples[i] = 0.0f;
    if (c.erosion_change != nullptr)
        f.erosion_change.assign(c.erosion_change, c.erosion_change + count);
    return HEVRIT_OK;
}

// The settings of a call checked whole, then its samples as a field of the
// mesh size.
int checked_field(const call& c, const float* samples, int side, int seed, field& f,
                  char** message) {
    if (status st = validate(c.s)) return fail(HEVRIT_BAD_SETTINGS, st->text(), message);
    if (side != c.s.mesh_size)
        return fail(HEVRIT_BAD_INPUT, "samples: the field's side must be the mesh size\n", message);
    return field_of(c, samples, side, seed, f, message);
}

// One of the writers over the caller's samples.
template <class Write>
int write_samples(const hevrit_settings* cs, const hevrit_run* cr, const float* samples, int side,
                  int seed, char** message, Write write) {
    return guarded(message, [&] {
        call c;
        if (int code = read_call(cs, cr, c, message)) return code;
        field f;
        if (int code = checked_field(c, samples, side, seed, f, message)) return code;
        if (status st = write(f, c)) return fail(code_of(*st), st->text(), message);
        return succeed(message);
    });
}

}  // namespace

}  // namespace hevrit

using namespace hevrit;

extern "C" {

const char* hevrit_version(void) {
    return library_version_text();
}

int hevrit_c_interface(void) {
    return HEVRIT_C_INTERFACE;
}

const char* hevrit_stage_name(int stage) {
    return progress_stage_name(static_cast<progress_stage>(stage));
}

int hevrit_settings_init(hevrit_settings* s, size_t size) {
    if (s == nullptr || size < first_settings_size) return HEVRIT_BAD_SETTINGS;
    const hevrit_settings d = default_c_settings();
    std::memcpy(s, &d, std::min(size, sizeof d));
    s->size = std::min(size, sizeof d);
    return HEVRIT_OK;
}

int hevrit_run_init(hevrit_run* r, size_t size) {
    if (r == nullptr || size < first_run_size) return HEVRIT_BAD_SETTINGS;
    hevrit_run d{};
    d.size = sizeof d;
    std::memcpy(r, &d, std::min(size, sizeof d));
    r->size = std::min(size, sizeof d);
    return HEVRIT_OK;
}

int hevrit_format_code(const char* word) {
    if (word == nullptr) return -1;
    for (const format_info& f : formats) {
        std::size_t i = 0;
        while (word[i] != '\0' && f.word[i] != '\0' &&
               std::tolower(static_cast<unsigned char>(word[i])) ==
                   std::tolower(static_cast<unsigned char>(f.word[i])))
            ++i;
        if (word[i] == '\0' && f.word[i] == '\0') return static_cast<int>(f.code);
    }
    return -1;
}

int hevrit_validate(const hevrit_settings* cs, char** message) {
    return guarded(message, [&] {
        call c;
        if (int code = read_call(cs, nullptr, c, message)) return code;
        if (status st = validate(c.s)) return fail(HEVRIT_BAD_SETTINGS, st->text(), message);
        return succeed(message);
    });
}

int hevrit_generate(const hevrit_settings* cs, const hevrit_run* cr, hevrit_field** out,
                    char** message) {
    if (out == nullptr) return fail(HEVRIT_BAD_INPUT, "field: no place for the result\n", message);
    *out = nullptr;
    return guarded(message, [&] {
        call c;
        if (int code = read_call(cs, cr, c, message)) return code;
        layers_unwritten(c.s);
        if (!c.from_name) return hand_over(generate_field(c.s, c.options), out, message);
        // The file decides the mesh size, as with the program's -from.
        result<start_file> r = read_start_file(*c.from_name);
        if (!r) return fail(code_of(r.err()), r.err().text(), message);
        if (c.s.mesh_size != 0 && c.s.mesh_size != r->field.side)
            return fail(
                HEVRIT_BAD_SETTINGS,
                formatted("from_name: %s is %d x %d, not the mesh size %d\n", c.from_name->c_str(),
                          r->field.side, r->field.side, c.s.mesh_size),
                message);
        c.s.mesh_size = r->field.side;
        field start;
        start.side = r->field.side;
        start.samples = std::move(r->field.heights);
        const int code =
            hand_over(generate_field_marked(c.s, start, r->nodata_cells, c.options), out, message);
        if (code == HEVRIT_OK) {
            (*out)->geo = std::move(r->geo);
            (*out)->nodata_cells = std::move(r->nodata_cells);
            (*out)->nodata_mark = std::move(r->nodata);
        }
        return code;
    });
}

int hevrit_generate_from(const hevrit_settings* cs, const hevrit_run* cr, const float* start,
                         int side, hevrit_field** out, char** message) {
    if (out == nullptr) return fail(HEVRIT_BAD_INPUT, "field: no place for the result\n", message);
    *out = nullptr;
    return guarded(message, [&] {
        call c;
        if (int code = read_call(cs, cr, c, message)) return code;
        layers_unwritten(c.s);
        if (start == nullptr || side < 1)
            return fail(HEVRIT_BAD_INPUT, "start: a field needs a side of at least 1\n", message);
        if (status st = validate(c.s)) return fail(HEVRIT_BAD_SETTINGS, st->text(), message);
        if (side != c.s.mesh_size)
            return fail(HEVRIT_BAD_INPUT, "start field: its side must be the mesh size\n", message);
        field f;
        const std::size_t count = static_cast<std::size_t>(side) * static_cast<std::size_t>(side);
        for (std::size_t i = 0; i < count; ++i)
            if (!std::isfinite(start[i]))
                return fail(HEVRIT_BAD_INPUT, "start: every height must be a finite number\n",
                            message);
        f.side = side;
        f.samples.assign(start, start + count);
        return hand_over(generate_field_from(c.s, f, c.options), out, message);
    });
}

int hevrit_field_side(const hevrit_field* f) {
    return f == nullptr ? 0 : f->f.side;
}

float* hevrit_field_samples(hevrit_field* f) {
    return f == nullptr ? nullptr : f->f.samples.data();
}

int hevrit_field_seed(const hevrit_field* f) {
    return f == nullptr ? 0 : f->f.seed;
}

void hevrit_field_peak(const hevrit_field* f, int* line, int* position) {
    if (line != nullptr) *line = f == nullptr ? 0 : f->f.peak_line;
    if (position != nullptr) *position = f == nullptr ? 0 : f->f.peak_position;
}

void hevrit_field_free(hevrit_field* f) {
    delete f;
}

const float* hevrit_field_erosion_change(const hevrit_field* f) {
    return f == nullptr || f->f.erosion_change.empty() ? nullptr : f->f.erosion_change.data();
}

const unsigned char* hevrit_field_nodata_cells(const hevrit_field* f) {
    return f == nullptr || f->nodata_cells.empty() ? nullptr : f->nodata_cells.data();
}

const char* hevrit_field_nodata_mark(const hevrit_field* f) {
    return f == nullptr || f->nodata_cells.empty() ? nullptr : f->nodata_mark.c_str();
}

hevrit_placement* hevrit_field_placement(const hevrit_field* f) {
    if (f == nullptr || !f->geo) return nullptr;
    try {
        return new hevrit_placement{*f->geo};
    } catch (...) {
        return nullptr;
    }
}

void hevrit_placement_free(hevrit_placement* p) {
    delete p;
}

int hevrit_write_field(const hevrit_settings* cs, const hevrit_run* cr, const float* samples,
                       int side, int seed, char** message) {
    return write_samples(cs, cr, samples, side, seed, message, [](const field& f, const call& c) {
        return c.nodata_cells != nullptr ? write_field_marked(f, c.nodata_cells, c.s, c.options)
                                         : write_field(f, c.s, c.options);
    });
}

int hevrit_write_pictures(const hevrit_settings* cs, const hevrit_run* cr, const float* samples,
                          int side, char** message) {
    return write_samples(cs, cr, samples, side, 0, message, [](const field& f, const call& c) {
        return write_pictures(f, c.s, c.options);
    });
}

int hevrit_write_masks(const hevrit_settings* cs, const hevrit_run* cr, const float* samples,
                       int side, char** message) {
    return write_samples(cs, cr, samples, side, 0, message, [](const field& f, const call& c) {
        return write_masks(f, c.s, c.options);
    });
}

int hevrit_compute_masks(const hevrit_settings* cs, const hevrit_run* cr, const float* samples,
                         int side, hevrit_masks** out, char** message) {
    if (out == nullptr) return fail(HEVRIT_BAD_INPUT, "masks: no place for the result\n", message);
    *out = nullptr;
    return guarded(message, [&] {
        call c;
        if (int code = read_call(cs, cr, c, message)) return code;
        // Nothing is written: layers need no file names.
        if (!c.s.mask_prefix) c.s.mask_prefix = std::string();
        field f;
        if (int code = checked_field(c, samples, side, 0, f, message)) return code;
        result<masks> made = compute_masks(f, c.s, c.options);
        if (!made) return fail(code_of(made.err()), made.err().text(), message);
        *out = new hevrit_masks{std::move(*made)};
        return succeed(message);
    });
}

int hevrit_write_pyramid(const hevrit_settings* cs, const hevrit_run* cr, int levels, int* seed,
                         char** message) {
    return guarded(message, [&] {
        call c;
        if (int code = read_call(cs, cr, c, message)) return code;
        if (levels < 1)
            return fail(HEVRIT_BAD_SETTINGS, "-pyramid: the number of levels must be 1 or more\n",
                        message);
        c.s.world = true;
        int drawn = 0;
        if (c.s.seed) {
            drawn = *c.s.seed;
        } else {
            result<int> clock = seed_from_clock();
            if (!clock) return fail(code_of(clock.err()), clock.err().text(), message);
            drawn = *clock;
        }
        if (seed != nullptr) *seed = drawn;
        result<std::vector<settings>> each =
            pyramid_settings(c.s, c.from_name.has_value(), levels, drawn);
        if (!each) return fail(code_of(each.err()), each.err().text(), message);
        // Each level as the program runs it: generated, then its field,
        // pictures and masks; the first failure ends the pyramid.
        for (const settings& level : *each) {
            if (status st = validate(level)) return fail(HEVRIT_BAD_SETTINGS, st->text(), message);
            result<field> made = generate_field(level, c.options);
            if (!made) return fail(code_of(made.err()), made.err().text(), message);
            for (auto write : {write_field, write_pictures, write_masks})
                if (status st = write(*made, level, c.options))
                    return fail(code_of(*st), st->text(), message);
        }
        return succeed(message);
    });
}

int hevrit_measure_terrain(const hevrit_settings* cs, const hevrit_run* cr, const float* samples,
                           int side, hevrit_terrain* measures, char** report, char** message) {
    if (report != nullptr) *report = nullptr;
    return guarded(message, [&] {
        call c;
        if (int code = read_call(cs, cr, c, message)) return code;
        if (measures != nullptr && measures->size < sizeof(hevrit_terrain))
            return fail(HEVRIT_BAD_SETTINGS, "measures: the size member must be set\n", message);
        field f;
        if (int code = checked_field(c, samples, side, 0, f, message)) return code;
        const terrain_measures m = measure_terrain(f, c.s.wrap, c.options);
        if (measures != nullptr) {
            const std::size_t size = measures->size;
            *measures = hevrit_terrain{size,
                                       m.drainage_exponent,
                                       m.hack_exponent,
                                       m.concavity,
                                       m.hypsometric_integral,
                                       m.median_slope,
                                       m.flat_share,
                                       m.curvature_skewness,
                                       m.spectral_slope,
                                       m.hillslope_length,
                                       m.closed_depressions,
                                       m.slope_pile_up,
                                       m.border_ratio,
                                       m.diagonal_steps};
        }
        if (report != nullptr) {
            const std::string text = terrain_report_text(m);
            *report = static_cast<char*>(std::malloc(text.size() + 1));
            if (*report == nullptr)
                return fail(HEVRIT_OUT_OF_MEMORY, "Could not allocate memory.\n", message);
            std::memcpy(*report, text.c_str(), text.size() + 1);
        }
        return succeed(message);
    });
}

const float* hevrit_masks_values(const hevrit_masks* m, int layer) {
    if (m == nullptr) return nullptr;
    const std::vector<float>* v = nullptr;
    switch (layer) {
        case HEVRIT_MASK_FLOW:
            v = &m->m.flow;
            break;
        case HEVRIT_MASK_RIVERS:
            v = &m->m.rivers;
            break;
        case HEVRIT_MASK_LAKES:
            v = &m->m.lakes;
            break;
        case HEVRIT_MASK_SLOPE:
            v = &m->m.slope;
            break;
        case HEVRIT_MASK_CURVATURE:
            v = &m->m.curvature;
            break;
        case HEVRIT_MASK_WETNESS:
            v = &m->m.wetness;
            break;
        case HEVRIT_MASK_DEPOSITION:
            v = &m->m.deposition;
            break;
        default:
            return nullptr;
    }
    return v->empty() ? nullptr : v->data();
}

const unsigned char* hevrit_masks_splat(const hevrit_masks* m) {
    return m == nullptr || m->m.splat.empty() ? nullptr : m->m.splat.data();
}

void hevrit_masks_free(hevrit_masks* m) {
    delete m;
}

const char* hevrit_mask_name(int layer) {
    if (layer < 0 || layer >= mask_layer_count) return nullptr;
    return mask_layer_name(static_cast<mask_layer>(layer));
}

void hevrit_message_free(char* message) {
    std::free(message);
}

}  // extern "C"
