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

#include "core/formatted.h"
#include "hevrit/hevrit.h"
#include "hevrit/hevrit_c.h"
#include "input/start_file.h"
#include "output/formats.h"
#include "output/mask_layers.h"

struct hevrit_field {
    hevrit::field f;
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

hevrit_settings default_c_settings() {
    const settings d;
    hevrit_settings c{};
    c.size = sizeof c;
    c.mesh_size = d.mesh_size;
    c.band_count = 1;
    for (double& v : c.dimension) v = band{}.dimension;
    for (double& v : c.weight) v = band{}.weight;
    c.power = d.power;
    c.limit_low = limits{}.low;
    c.limit_high = limits{}.high;
    c.crater_density = d.crater_density;
    c.crater_depth = d.crater_depth;
    c.crater_size = d.crater_size;
    c.wrap = d.wrap ? 1 : 0;
    c.erode_amount = erosion_options{}.amount;
    c.erode_talus = erosion_options{}.talus;
    c.format = static_cast<int>(d.format);
    c.water = d.water;
    c.river_area = d.river_area;
    c.rock_slope = d.rock_slope;
    c.snow_height = d.snow_height;
    c.sand_wetness = d.sand_wetness;
    return c;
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

std::optional<filter> filter_of(int use, double freq, double shape) {
    if (!use) return std::nullopt;
    return filter{freq, shape};
}

settings settings_of(const hevrit_settings& c) {
    settings s;
    s.mesh_size = c.mesh_size;
    // A band count out of range reaches validation as a spectrum of no band
    // or of one band too many, which it names.
    const int count = c.band_count < 0 ? 0 : std::min(c.band_count, max_bands + 1);
    s.bands.assign(static_cast<std::size_t>(count), band{});
    for (int i = 0; i < std::min(count, max_bands); ++i)
        s.bands[static_cast<std::size_t>(i)] = band{c.dimension[i], i == 0 ? 1.0 : c.weight[i]};
    s.power = c.power;
    if (c.use_limit) s.limit = limits{c.limit_low, c.limit_high};
    if (c.use_seed) s.seed = c.seed;
    s.craters = c.craters != 0;
    s.crater_density = c.crater_density;
    s.crater_depth = c.crater_depth;
    s.crater_size = c.crater_size;
    s.wrap = c.wrap != 0;
    if (c.erode) s.erode = erosion_options{c.erode_amount, c.erode_talus};
    if (c.use_peak) s.peak = peak_place{c.peak_x, c.peak_y};
    s.band_pass = filter_of(c.use_band_pass, c.band_pass_freq, c.band_pass_q);
    s.band_reject = filter_of(c.use_band_reject, c.band_reject_freq, c.band_reject_q);
    s.low_pass = filter_of(c.use_low_pass, c.low_pass_freq, c.low_pass_order);
    s.high_pass = filter_of(c.use_high_pass, c.high_pass_freq, c.high_pass_order);
    s.format = static_cast<file_format>(c.format);
    s.name = text_of(c.name);
    s.edge = c.edge != 0;
    s.preview_name = text_of(c.preview_name);
    s.normals_name = text_of(c.normals_name);
    s.water = c.water;
    if (c.use_relief) s.relief = c.relief;
    s.green_down = c.green_down != 0;
    s.mask_prefix = text_of(c.mask_prefix);
    // A layer out of range reaches validation, which names it.
    for (int i = 0; i < std::clamp(c.mask_count, 0, mask_layer_count); ++i)
        s.mask_files.push_back({static_cast<mask_layer>(c.mask_layer[i]), c.mask_exact[i] != 0});
    s.river_area = c.river_area;
    s.rock_slope = c.rock_slope;
    s.snow_height = c.snow_height;
    s.sand_wetness = c.sand_wetness;
    s.world = c.world != 0;
    s.exr_half = c.exr_half != 0;
    if (c.use_heights) s.heights = limits{c.heights_low, c.heights_high};
    if (c.use_geo) {
        georeference g;
        g.epsg = c.geo_epsg;
        g.west = c.geo_west;
        g.north = c.geo_north;
        g.pixel_size = c.geo_pixel_size;
        g.pixel_is_point = c.geo_pixel_is_point != 0;
        s.geo = g;
    }
    if (c.use_nodata) {
        if (!s.geo) s.geo = georeference{};
        // As the command line keeps it: every digit of the double.
        s.geo->nodata = formatted("%.17g", c.nodata);
    }
    return s;
}

// The settings and the run options of a call, or the code of why not.
struct call {
    settings s;
    run_options options;
    std::optional<std::string> from_name;  // the file to start from
};

int read_call(const hevrit_settings* cs, const hevrit_run* cr, call& out, char** message) {
    hevrit_settings c;
    if (!read_struct_settings(cs, c))
        return fail(HEVRIT_BAD_SETTINGS,
                    "settings: the struct was not filled by hevrit_settings_init\n", message);
    out.s = settings_of(c);
    out.from_name = text_of(c.from_name);
    out.s.from_file = out.from_name.has_value();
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

// Hands a made field to the caller.
int hand_over(result<field> made, hevrit_field** out, char** message) {
    if (!made) return fail(code_of(made.err()), made.err().text(), message);
    *out = new hevrit_field{std::move(*made)};
    return succeed(message);
}

// The caller's samples as a field; every sample must lie in [0, 1], which
// the encoders rely on.
int field_of(const float* samples, int side, int seed, field& f, char** message) {
    if (samples == nullptr || side < 1)
        return fail(HEVRIT_BAD_INPUT, "samples: a field needs a side of at least 1\n", message);
    const std::size_t count = static_cast<std::size_t>(side) * static_cast<std::size_t>(side);
    for (std::size_t i = 0; i < count; ++i)
        if (!(samples[i] >= 0.0f && samples[i] <= 1.0f))
            return fail(HEVRIT_BAD_INPUT, "samples: every sample must lie in [0, 1]\n", message);
    f.side = side;
    f.seed = seed;
    f.samples.assign(samples, samples + count);
    return HEVRIT_OK;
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
        return hand_over(generate_field_from(c.s, start, c.options), out, message);
    });
}

int hevrit_generate_from(const hevrit_settings* cs, const hevrit_run* cr, const float* start,
                         int side, hevrit_field** out, char** message) {
    if (out == nullptr) return fail(HEVRIT_BAD_INPUT, "field: no place for the result\n", message);
    *out = nullptr;
    return guarded(message, [&] {
        call c;
        if (int code = read_call(cs, cr, c, message)) return code;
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

int hevrit_write_field(const hevrit_settings* cs, const hevrit_run* cr, const float* samples,
                       int side, int seed, char** message) {
    return guarded(message, [&] {
        call c;
        if (int code = read_call(cs, cr, c, message)) return code;
        if (status st = validate(c.s)) return fail(HEVRIT_BAD_SETTINGS, st->text(), message);
        if (side != c.s.mesh_size)
            return fail(HEVRIT_BAD_INPUT, "samples: the field's side must be the mesh size\n",
                        message);
        field f;
        if (int code = field_of(samples, side, seed, f, message)) return code;
        if (status st = write_field(f, c.s, c.options))
            return fail(code_of(*st), st->text(), message);
        return succeed(message);
    });
}

int hevrit_write_pictures(const hevrit_settings* cs, const hevrit_run* cr, const float* samples,
                          int side, char** message) {
    return guarded(message, [&] {
        call c;
        if (int code = read_call(cs, cr, c, message)) return code;
        if (status st = validate(c.s)) return fail(HEVRIT_BAD_SETTINGS, st->text(), message);
        if (side != c.s.mesh_size)
            return fail(HEVRIT_BAD_INPUT, "samples: the field's side must be the mesh size\n",
                        message);
        field f;
        if (int code = field_of(samples, side, 0, f, message)) return code;
        if (status st = write_pictures(f, c.s, c.options))
            return fail(code_of(*st), st->text(), message);
        return succeed(message);
    });
}

int hevrit_write_masks(const hevrit_settings* cs, const hevrit_run* cr, const float* samples,
                       int side, char** message) {
    return guarded(message, [&] {
        call c;
        if (int code = read_call(cs, cr, c, message)) return code;
        if (status st = validate(c.s)) return fail(HEVRIT_BAD_SETTINGS, st->text(), message);
        if (side != c.s.mesh_size)
            return fail(HEVRIT_BAD_INPUT, "samples: the field's side must be the mesh size\n",
                        message);
        field f;
        if (int code = field_of(samples, side, 0, f, message)) return code;
        if (status st = write_masks(f, c.s, c.options))
            return fail(code_of(*st), st->text(), message);
        return succeed(message);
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
        if (status st = validate(c.s)) return fail(HEVRIT_BAD_SETTINGS, st->text(), message);
        if (side != c.s.mesh_size)
            return fail(HEVRIT_BAD_INPUT, "samples: the field's side must be the mesh size\n",
                        message);
        field f;
        if (int code = field_of(samples, side, 0, f, message)) return code;
        result<masks> made = compute_masks(f, c.s, c.options);
        if (!made) return fail(code_of(made.err()), made.err().text(), message);
        *out = new hevrit_masks{std::move(*made)};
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
