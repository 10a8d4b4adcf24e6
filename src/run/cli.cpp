// The command line: the option table and the one loop that reads it into a
// settings value, the rules after the loop, the usage report and the
// version banner. The number readers are in numbers.cpp, the advisory and
// the echo in echo.cpp.
//
// A new option is a new row at the end of the option table: its name, the
// shortest abbreviation accepted, its arguments for the help text, and its
// reader, which takes its arguments and stores them in the settings. Rows
// are tried in order, so a row at the end never takes an abbreviation that
// an earlier option already answers to.
#include "run/cli.h"

#include <cerrno>
#include <cstring>
#include <limits>

#include "core/formatted.h"
#include "hevrit/validate.h"
#include "hevrit/version.h"
#include "input/start_file.h"
#include "output/formats.h"
#include "output/mask_layers.h"
#include "run/numbers.h"

namespace hevrit {

namespace {

// The banner of -version, with the version of the project.
const char* const program_version = "hevrit v" HEVRIT_VERSION_TEXT "b 16DEC95";

const char* const usage_text =
    "  Usage: \n"
    "   hevrit [-mesh <n>] [-dimension <f> [-adim <f> <sf>]] [-power <f> ] \n"
    "   [-peak <x> <y>] [-seed <n>] [-name <fname>] [-craters [<f> <g> <h>]] \n"
    "   [-limit <fl> <fh>] [-wrapoff] [-type tga|pgm|pg8|oct|mat|png] \n"
    "   [-bpf <f Q>] [-brf <f Q>] [-lpf <f O>] [-hpf <f O>]  [-version]\n"
    "   -------\n"
    "   Default behavior is to generate a 128x128 TGA-format heightfield.\n"
    "   See the Readme file and the man page for more details.\n";

// What -help lists after the fixed usage text: the options and types that
// came later.
const char* const help_additions =
    "   Also: [-type r16|tif] [-edge] [-threads <n>] [-help]\n"
    "   r16: raw 16-bit little-endian heights (Unity, Unreal)\n"
    "   tif: 32-bit float TIFF of the values 0..1 (Blender, GDAL, Gaea, QGIS)\n"
    "   -edge: line and position N repeat line and position 0, so tiles share their border\n"
    "   -erode [<amount> [<talus>]]: carve river valleys and wear slopes (1 8 when given)\n"
    "   -from <file>: start from a 16-bit grey PNG, PGM or 32-bit float TIFF heightfield\n"
    "   [-preview <file.png> [-water <level>]] [-normals <file.png> [-green gl|dx]] [-relief <s>]\n"
    "   -preview: a shaded colour picture of the field (averaged down to 2048 when wider)\n"
    "   -normals: its normal map; green up (OpenGL) or with -green dx down (DirectX)\n"
    "   -relief: mesh samples one unit of height spans in both (default mesh/8)\n"
    "   -bar, -nobar: show or hide the progress line on standard error (shown on a terminal\n"
    "   unless HEVRIT_NO_PROGRESS is set)\n"
    "   [-masks <prefix> [-layers <list>] [-rivers <share>] [-splat <rock> <snow> <sand>]]\n"
    "   -masks: texturing and water masks beside the field, <prefix><layer>.png and .tif\n"
    "   -layers: some of flow,rivers,lakes,slope,curvature,wetness,splat and, with -erode,\n"
    "           deposition, each .png or .tif\n"
    "   -rivers: rivers drain at least this share of the field's area (default 0.001)\n"
    "   -riverwidth <share>: rivers widen downstream as the root of their area, one draining\n"
    "           the whole field this share of its side wide (default 0: one sample wide)\n"
    "   -splat: rock from this slope in degrees, snow from this height, sand from this\n"
    "           wetness index (default 45 0.8 2)\n"
    "   -world: the seed names one world at every -mesh: a smaller mesh is the same landscape\n"
    "   -pyramid <levels>: that world at N, N/2, N/4, ..., level l in <name>_lod<l>.<ext>\n"
    "   [-type exr [-half]] [-heights <low> <high>]\n"
    "   exr: OpenEXR, one channel Y of 32-bit floats (-half: 16-bit) (Houdini, Godot, Gaea)\n"
    "   -heights: the float types (tif, exr) store low + h (high - low) instead of h in 0..1\n"
    "   -geo <EPSG> <west> <north> <pixel size> [area|point] [-nodata <v>]: a GeoTIFF (-type tif)\n"
    "   placed on the map; -from a GeoTIFF keeps its place in a -type tif\n"
    "   -tiles [unreal|unity] <k>: k x k tile files sharing their edges, in place of the one\n"
    "   file: <name>_x<i>_y<j> (unity: RAW16 <name>_X<i>_Z<j>, 2^n+1 samples)\n"
    "   -stats: print measurements of the terrain after the run, beside real terrain's\n";

std::string usage_report() {
    return formatted("%s%s\n", program_version, usage_text);
}

error usage_error(std::string before = "") {
    return error(stream::err, before + usage_report());
}

error fatal(const char* text) {
    return error(stream::out, text);
}

// The arguments after the option being read.
struct arg_cursor {
    int argc;
    char** argv;
    int i;  // the option being read; readers move it to their last argument

    // The argument after the one at i, or null when there is none.
    const char* next() { return i + 1 < argc ? argv[++i] : nullptr; }
    // The next argument, if there is one and it is not taken; i stays.
    const char* peek() const { return i + 1 < argc ? argv[i + 1] : nullptr; }
    bool next_double(double& out) {
        const char* a = next();
        return a != nullptr && read_double(a, out);
    }
    bool next_pair(double& first, double& second) {
        return next_double(first) && next_double(second);
    }
};

using option_reader = status (*)(arg_cursor& args, command_line& c);

struct option {
    const char* name;    // matched case-insensitively, abbreviated
    int min_len;         // the shortest abbreviation accepted
    option_reader read;  // takes the arguments, stores them in c.s
};

status read_filter(arg_cursor& args, std::optional<filter>& target) {
    filter f;
    if (!args.next_pair(f.freq, f.shape)) return usage_error();
    target = f;
    return {};
}

// -help ends the reading with the usage report and the later additions,
// which the program prints before it ends with status 0.
status read_help(arg_cursor&, command_line& c) {
    c.help = usage_report() + help_additions;
    return {};
}

// The files of -layers: a list of layer names separated by commas, each
// alone or with ".png" (the picture, the default) or ".tif" (the exact
// values), names compared without regard to case.
status read_layers(const char* list, std::vector<mask_file>& out) {
    out.clear();
    const std::string text(list);
    std::size_t from = 0;
    while (from <= text.size()) {
        const std::size_t comma = std::min(text.find(',', from), text.size());
        std::string word = text.substr(from, comma - from);
        mask_file f;
        const std::size_t dot = word.rfind('.');
        if (dot != std::string::npos) {
            const std::string type = word.substr(dot + 1);
            if (match_option(type.c_str(), "tif", 3))
                f.exact = true;
            else if (!match_option(type.c_str(), "png", 3))
                return fatal(
                    formatted("-layers: %s: the file types are .png and .tif\n", word.c_str())
                        .c_str());
            word.resize(dot);
        }
        bool known = false;
        for (int l = 0; l < mask_layer_count && !known; ++l) {
            const auto layer = static_cast<mask_layer>(l);
            const std::string name = mask_layer_name(layer);
            if (!word.empty() &&
                match_option(word.c_str(), name.c_str(), static_cast<int>(name.size()))) {
                f.layer = layer;
                known = true;
            }
        }
        if (!known)
            return fatal(formatted("-layers: no layer is called \"%s\"; the layers are flow, "
                                   "rivers, lakes, slope, curvature, wetness, deposition and "
                                   "splat\n",
                                   word.c_str())
                             .c_str());
        out.push_back(f);
        from = comma + 1;
    }
    return {};
}

// In the order the options are tried.
constexpr option options[] = {
    {"-dimension", 2,
     [](arg_cursor& args, command_line& c) -> status {
         double d = 0.0;
         if (!args.next_double(d)) return usage_error();
         if (status st = check_dimension(d)) return st;
         c.s.bands[0] = band{d, 1.0};
         c.dimension_given = true;
         return {};
     }},
    {"-adim", 2,
     [](arg_cursor& args, command_line& c) -> status {
         if (c.s.bands.size() >= static_cast<std::size_t>(max_bands))
             return fatal("sheesh! maximum of 10 dimensions\n");
         band b;
         if (!args.next_double(b.dimension)) return usage_error();
         if (status st = check_extra_dimension(b.dimension)) return st;
         if (!args.next_double(b.weight)) return usage_error();
         c.s.bands.push_back(b);
         return {};
     }},
    {"-bpfilter", 3,
     [](arg_cursor& args, command_line& c) { return read_filter(args, c.s.band_pass); }},
    {"-brfilter", 3,
     [](arg_cursor& args, command_line& c) { return read_filter(args, c.s.band_reject); }},
    {"-hpfilter", 3,
     [](arg_cursor& args, command_line& c) { return read_filter(args, c.s.high_pass); }},
    {"-lpfilter", 3,
     [](arg_cursor& args, command_line& c) { return read_filter(args, c.s.low_pass); }},
    {"-mesh", 2,
     [](arg_cursor& args, command_line& c) -> status {
         const char* a = args.next();
         int m = 0;
         if (a == nullptr || !read_int(a, m)) return usage_error();
         if (status st = check_mesh_size(m)) return st;
         c.s.mesh_size = m;
         c.mesh_given = true;
         return {};
     }},
    {"-power", 3,
     [](arg_cursor& args, command_line& c) -> status {
         double v = 0.0;
         if (!args.next_double(v)) return usage_error();
         if (status st = check_power(v)) return st;
         c.s.power = v;
         return {};
     }},
    {"-limit", 2,
     [](arg_cursor& args, command_line& c) -> status {
         limits l;
         if (!args.next_pair(l.low, l.high)) return usage_error();
         if (status st = check_limits(l)) return st;
         c.s.limit = l;
         return {};
     }},
    {"-seed", 2,
     [](arg_cursor& args, command_line& c) -> status {
         if (c.s.seed) return fatal("already specified a random seed\n");
         const char* a = args.next();
         int seed = 0;
         if (a == nullptr || !read_int(a, seed)) return usage_error();
         c.s.seed = seed;
         return {};
     }},
    {"-peak", 3,
     [](arg_cursor& args, command_line& c) -> status {
         if (c.s.peak) return fatal("already specified peak location\n");
         peak_place p;
         const char* a = args.next();
         if (a == nullptr || !read_float(a, p.x)) return usage_error();
         a = args.next();
         if (a == nullptr || !read_float(a, p.y))
             return fatal("-peak requires two arguments, xfrac and yfrac.\n");
         if (status st = check_peak(p)) return st;
         c.s.peak = p;
         return {};
     }},
    {"-name", 2,
     [](arg_cursor& args, command_line& c) -> status {
         const char* a = args.next();
         if (a == nullptr) return usage_error();
         c.s.name = a;
         return {};
     }},
    {"-input", 2,
     [](arg_cursor& args, command_line& c) -> status {
         const char* a = args.next();
         if (a == nullptr) return usage_error();
         c.input_name = a;
         return {};
     }},
    {"-craters", 1,
     [](arg_cursor& args, command_line& c) -> status {
         c.s.craters = true;
         // Up to three numbers, each taken only when it converts and is
         // not 0; the first argument not taken is left for the loop.
         double* const slots[] = {&c.s.crater_density, &c.s.crater_depth, &c.s.crater_size};
         for (double* slot : slots) {
             const char* a = args.peek();
             if (a == nullptr) break;
             float v = 0.0f;
             bool finite = true;
             if (!read_float(a, v, finite)) {
                 // A number that is there but not finite is an error, not
                 // the end of the list.
                 if (!finite) return usage_error();
                 break;
             }
             if (v == 0.0f) break;
             *slot = static_cast<double>(v);
             args.next();
         }
         return {};
     }},
    {"-wrapoff", 2,
     [](arg_cursor&, command_line& c) -> status {
         c.s.wrap = false;
         return {};
     }},
    {"-version", 2,
     [](arg_cursor&, command_line&) -> status {
         return error(stream::err, formatted("%s - hevrit developers\n", program_version));
     }},
    {"-type", 2,
     [](arg_cursor& args, command_line& c) -> status {
         if (c.type_given) return fatal("already specified a filetype\n");
         const char* a = args.next();
         if (a == nullptr) return usage_error();
         const format_info* chosen = nullptr;
         for (const format_info& f : formats) {
             if (match_option(a, f.word, 3)) {
                 chosen = &f;
                 break;
             }
         }
         if (chosen == nullptr) return fatal("Don't understand that file type.\n");
         c.s.format = chosen->code;
         c.type_given = true;
         return {};
     }},
    // The options below came later: tried after every option above, so no
    // abbreviation of theirs changes meaning ("-h" alone matched nothing
    // before -help).
    {"-help", 2, read_help},
    {"--help", 6, read_help},
    {"-threads", 3,
     [](arg_cursor& args, command_line& c) -> status {
         const char* a = args.next();
         int t = 0;
         if (a == nullptr || !read_int(a, t)) return usage_error();
         if (status st = check_threads(t)) return st;
         c.threads = t;
         return {};
     }},
    {"-edge", 2,
     [](arg_cursor&, command_line& c) -> status {
         c.s.edge = true;
         return {};
     }},
    // After -edge, so -e and -ed keep their meaning; "-er" matched nothing
    // before.
    {"-erode", 3,
     [](arg_cursor& args, command_line& c) -> status {
         // Up to two numbers, each taken when it converts; the first
         // argument that does not is left for the loop.
         erosion_options e;
         for (double* slot : {&e.amount, &e.talus}) {
             const char* a = args.peek();
             double v = 0.0;
             if (a == nullptr || !read_double(a, v)) break;
             *slot = v;
             args.next();
         }
         c.s.erode = e;
         return {};
     }},
    {"-from", 2,
     [](arg_cursor& args, command_line& c) -> status {
         const char* a = args.next();
         if (a == nullptr) return usage_error();
         c.from_name = a;
         c.s.from_file = true;
         return {};
     }},
    {"-preview", 3,
     [](arg_cursor& args, command_line& c) -> status {
         const char* a = args.next();
         if (a == nullptr) return usage_error();
         c.s.preview_name = a;
         return {};
     }},
    {"-water", 3,
     [](arg_cursor& args, command_line& c) -> status {
         double level = 0.0;
         if (!args.next_double(level)) return usage_error();
         if (status st = check_water(level)) return st;
         c.s.water = level;
         return {};
     }},
    {"-normals", 3,
     [](arg_cursor& args, command_line& c) -> status {
         const char* a = args.next();
         if (a == nullptr) return usage_error();
         c.s.normals_name = a;
         return {};
     }},
    {"-relief", 3,
     [](arg_cursor& args, command_line& c) -> status {
         double r = 0.0;
         if (!args.next_double(r)) return usage_error();
         if (status st = check_relief(r)) return st;
         c.s.relief = r;
         return {};
     }},
    {"-green", 3,
     [](arg_cursor& args, command_line& c) -> status {
         const char* a = args.next();
         if (a == nullptr) return usage_error();
         // The two words exactly, in any case, as the -type words.
         if (match_option(a, "GL", 2))
             c.s.green_down = false;
         else if (match_option(a, "DX", 2))
             c.s.green_down = true;
         else
             return fatal("-green: the convention is gl or dx\n");
         return {};
     }},
    {"-masks", 3,
     [](arg_cursor& args, command_line& c) -> status {
         const char* a = args.next();
         if (a == nullptr) return usage_error();
         c.s.mask_prefix = a;
         return {};
     }},
    {"-layers", 3,
     [](arg_cursor& args, command_line& c) -> status {
         const char* a = args.next();
         if (a == nullptr) return usage_error();
         return read_layers(a, c.s.mask_files);
     }},
    {"-rivers", 3,
     [](arg_cursor& args, command_line& c) -> status {
         double share = 0.0;
         if (!args.next_double(share)) return usage_error();
         if (status st = check_river_area(share)) return st;
         c.s.river_area = share;
         return {};
     }},
    {"-splat", 3,
     [](arg_cursor& args, command_line& c) -> status {
         double rock = 0.0, snow = 0.0, sand = 0.0;
         if (!args.next_pair(rock, snow) || !args.next_double(sand)) return usage_error();
         if (status st = check_splat(rock, snow, sand)) return st;
         c.s.rock_slope = rock;
         c.s.snow_height = snow;
         c.s.sand_wetness = sand;
         return {};
     }},
    // "-ba" and "-nob" matched nothing before.
    {"-bar", 3,
     [](arg_cursor&, command_line& c) -> status {
         c.progress_line = 1;
         return {};
     }},
    {"-nobar", 4,
     [](arg_cursor&, command_line& c) -> status {
         c.progress_line = 0;
         return {};
     }},
    // After -wrapoff and -water, so -w and -wa keep their meaning.
    {"-world", 3,
     [](arg_cursor&, command_line& c) -> status {
         c.s.world = true;
         return {};
     }},
    {"-pyramid", 3,
     [](arg_cursor& args, command_line& c) -> status {
         const char* a = args.next();
         int levels = 0;
         if (a == nullptr || !read_int(a, levels)) return usage_error();
         if (levels < 1) return fatal("-pyramid: the number of levels must be 1 or more\n");
         c.pyramid_levels = levels;
         c.s.world = true;
         return {};
     }},
    // After -help and -hpfilter: "-ha" and "-hei" matched nothing before.
    {"-half", 3,
     [](arg_cursor&, command_line& c) -> status {
         c.s.exr_half = true;
         return {};
     }},
    {"-heights", 4,
     [](arg_cursor& args, command_line& c) -> status {
         limits h;
         if (!args.next_pair(h.low, h.high)) return usage_error();
         c.s.heights = h;
         return {};
     }},
    {"-geo", 3,
     [](arg_cursor& args, command_line& c) -> status {
         georeference g;
         const char* a = args.next();
         if (a == nullptr || !read_int(a, g.epsg)) return usage_error();
         // 0 stands for tags carried from a -from file.
         if (g.epsg <= 0)
             if (status st = check_epsg(g.epsg)) return st;
         if (!args.next_double(g.west) || !args.next_double(g.north) ||
             !args.next_double(g.pixel_size))
             return usage_error();
         // An optional last word: what the corner names.
         if (const char* w = args.peek()) {
             if (match_option(w, "POINT", 5)) {
                 g.pixel_is_point = true;
                 args.next();
             } else if (match_option(w, "AREA", 4)) {
                 args.next();
             }
         }
         if (c.s.geo) g.nodata = c.s.geo->nodata;  // a -nodata given before
         c.s.geo = g;
         return {};
     }},
    // After -normals: "-nod" matched nothing before.
    {"-nodata", 4,
     [](arg_cursor& args, command_line& c) -> status {
         double v = 0.0;
         if (!args.next_double(v)) return usage_error();
         if (!c.s.geo) c.s.geo = georeference{};
         c.s.geo->nodata = formatted("%.17g", v);
         return {};
     }},
    // After -threads and -type: "-ti" matched nothing before.
    {"-tiles", 3,
     [](arg_cursor& args, command_line& c) -> status {
         // A count alone, or an engine's word and the count.
         tile_layout t;
         const char* a = args.next();
         if (a == nullptr) return usage_error();
         if (match_option(a, "UNREAL", 6))
             t.kind = tile_kind::unreal;
         else if (match_option(a, "UNITY", 5))
             t.kind = tile_kind::unity;
         if (t.kind != tile_kind::grid) a = args.next();
         if (a == nullptr || !read_int(a, t.count))
             return fatal(
                 "-tiles: give the count of tiles a side, after unreal or unity for an "
                 "engine's tiles\n");
         c.s.tiles = t;
         return {};
     }},
    {"-stats", 3,
     [](arg_cursor&, command_line& c) -> status {
         c.s.stats = true;
         return {};
     }},
    // After -rivers, which keeps -ri, -riv and -river.
    {"-riverwidth", 7,
     [](arg_cursor& args, command_line& c) -> status {
         double share = 0.0;
         if (!args.next_double(share)) return usage_error();
         if (status st = check_river_width(share)) return st;
         c.s.river_width = share;
         return {};
     }},
};

}  // namespace

int match_option(const char* arg, const char* name, int min_len) {
    auto fold = [](char c) {
        return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    };
    const std::size_t len = std::strlen(arg);
    if (len < static_cast<std::size_t>(min_len < 0 ? 0 : min_len)) return 0;
    if (len > std::strlen(name)) return 0;
    for (std::size_t i = 0; i < len; ++i)
        if (fold(arg[i]) != fold(name[i])) return 0;
    return 1;
}

result<command_line> read_options(int argc, char** argv) {
    command_line c;
    arg_cursor args{argc, argv, 1};
    while (args.i < argc && argv[args.i][0] == '-' && argv[args.i][1] != '\0') {
        const char* opt = argv[args.i];
        const option* found = nullptr;
        for (const option& o : options) {
            if (match_option(opt, o.name, o.min_len)) {
                found = &o;
                break;
            }
        }
        if (found == nullptr) return usage_error(formatted("%s not understood.\n", opt));
        if (status st = found->read(args, c)) return std::move(*st);
        if (c.help) return c;
        ++args.i;
    }
    return c;
}

status adopt_start_file(command_line& c, int side, std::optional<georeference> geo) {
    // The file decides the mesh; a -mesh that says otherwise is a mistake
    // worth naming.
    if (c.mesh_given && c.s.mesh_size != side)
        return error(stream::out, formatted("-from: %s is %d x %d, not the -mesh %d asked for\n",
                                            c.from_name->c_str(), side, side, c.s.mesh_size));
    c.s.mesh_size = side;
    c.mesh_given = true;
    // A GeoTIFF's place on the map goes on to a TIFF written from it.
    carry_placement(std::move(geo), c.s);
    return {};
}

status read_start_field(command_line& c) {
    if (!c.from_name) return {};
    result<start_file> r = read_start_file(*c.from_name);
    if (!r) return r.take_error();
    if (status st = adopt_start_file(c, r->field.side, std::move(r->geo))) return st;
    c.start = std::move(r->field);
    c.nodata_cells = std::move(r->nodata_cells);
    c.nodata = std::move(r->nodata);
    return {};
}

status check_command_line(const command_line& c) {
    if (!c.dimension_given && c.s.bands.size() > 1)
        return fatal("use of -adim requires also the -dim option\n");
    return validate(c.s);
}

}  // namespace hevrit
