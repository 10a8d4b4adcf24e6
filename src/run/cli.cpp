// The command line: options read left to right into run_params, their
// checks and messages, the defaults of options not given, the usage report,
// the version banner, the mesh-size advisory and the settings echo.
#include "run/cli.h"

#include <cctype>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "core/portable_math.h"
#include "output/formats.h"
#include "run/fatal.h"
#include "run/generate.h"
#include "run/params.h"

namespace {

const char* const program_version = "hevrit v1.2b 16DEC95";

const char* const usage_text =
    "  Usage: \n"
    "   hevrit [-mesh <n>] [-dimension <f> [-adim <f> <sf>]] [-power <f> ] \n"
    "   [-peak <x> <y>] [-seed <n>] [-name <fname>] [-craters [<f> <g> <h>]] \n"
    "   [-limit <fl> <fh>] [-wrapoff] [-type tga|pgm|pg8|oct|mat|png] \n"
    "   [-bpf <f Q>] [-brf <f Q>] [-lpf <f O>] [-hpf <f O>]  [-version]\n"
    "   -------\n"
    "   Default behavior is to generate a 128x128 TGA-format heightfield.\n"
    "   See the Readme file and the man page for more details.\n";

// The widest mesh whose size fits the 16-bit fields of a TGA header.
constexpr int tga_max_size = 65535;

// What -help lists after the fixed usage text: the options and types that
// came later.
const char* const help_additions =
    "   Also: [-type r16|tif] [-edge] [-threads <n>] [-help]\n"
    "   r16: raw 16-bit little-endian heights (Unity, Unreal)\n"
    "   tif: 32-bit float TIFF of the values 0..1 (Blender, GDAL, Gaea, QGIS)\n"
    "   -edge: line and position N repeat line and position 0, so tiles share their border\n";

void print_usage(std::FILE* to) {
    std::fprintf(to, "%s%s\n", program_version, usage_text);
}

[[noreturn]] void usage_error() {
    print_usage(stderr);
    std::exit(1);
}

// The number readers take the leading number of the argument as scanf's
// "%d", "%lf" and "%f" do (leading white space skipped, trailing characters
// ignored), but refuse what scanf would silently turn into a wrapped integer
// or a value that is not finite.

bool read_int(const char* s, int& out) {
    errno = 0;
    char* end = nullptr;
    const long v = std::strtol(s, &end, 10);
    if (end == s || errno == ERANGE || v < INT_MIN || v > INT_MAX) return false;
    out = static_cast<int>(v);
    return true;
}

// Whether strtod or strtof, stopping at end, converted nothing scanf would:
// either no number at all, or a lone "0" before an "x" that starts no hex
// digits. strtod takes that as 0, while scanf has consumed the "x" and fails.
bool no_scanf_number(const char* s, const char* end) {
    if (end == s) return true;
    const char* p = s;
    while (std::isspace(static_cast<unsigned char>(*p))) ++p;
    if (*p == '+' || *p == '-') ++p;
    return end == p + 1 && *p == '0' && (*end == 'x' || *end == 'X');
}

// Overflow gives an infinity and is refused with it; underflow gives a small
// finite value, which scanf gives too.
bool read_double(const char* s, double& out) {
    char* end = nullptr;
    const double v = std::strtod(s, &end);
    if (no_scanf_number(s, end) || !std::isfinite(v)) return false;
    out = v;
    return true;
}

// strtof rounds once, straight to single precision, as "%f" does. Returns
// false with finite set when there is no number, and with finite cleared
// when the number overflows single precision or is not a number.
bool read_float(const char* s, float& out, bool& finite) {
    char* end = nullptr;
    const float v = std::strtof(s, &end);
    finite = true;
    if (no_scanf_number(s, end)) return false;
    finite = std::isfinite(v);
    if (!finite) return false;
    out = v;
    return true;
}

bool read_float(const char* s, float& out) {
    bool finite = true;
    return read_float(s, out, finite);
}

// A filter frequency of exactly 0 is replaced by this value when the filter
// runs; the checks below must see what the filter will see.
double effective_freq(double f) {
    return f == 0.0 ? -0.00001 : f;
}

// A band filter's gain is c / ((1 - r/f)^2 + c) with c = 1 / (Q f)^2: an
// infinite c (Q = 0) or a c of 0 makes it 0/0 somewhere.
bool band_filter_defined(double freq, double q) {
    const double qf = q * effective_freq(freq);
    const double c = 1.0 / (qf * qf);
    return std::isfinite(c) && c != 0.0;
}

// An order filter's gain is 1 / (1 + (r/f)^order): below a corner frequency
// of 0 the base is negative, which only a whole order can be raised to.
bool order_filter_defined(double freq, double order) {
    return !(effective_freq(freq) < 0.0) || std::floor(order) == order;
}

bool fits_float(double v) {
    return std::fabs(v) <= std::numeric_limits<float>::max();
}

// Settings that pass every option's own check but would put a value that
// is not a number, or an infinity, into the field, or that the chosen file
// format cannot describe. Called once N and the type are final.
void check_settings() {
    const run_params_record& p = run_params;
    if (p.bp_on && !band_filter_defined(p.bp_freq, p.bp_q))
        fatal_error("-bpfilter: Q must not be 0, and 1/(Q*f)^2 must be a finite number above 0\n");
    if (p.br_on && !band_filter_defined(p.br_freq, p.br_q))
        fatal_error("-brfilter: Q must not be 0, and 1/(Q*f)^2 must be a finite number above 0\n");
    if (p.hp_on && !order_filter_defined(p.hp_freq, p.hp_order))
        fatal_error(
            "-hpfilter: with a corner frequency of 0 or below the order must be a whole "
            "number\n");
    if (p.lp_on && !order_filter_defined(p.lp_freq, p.lp_order))
        fatal_error(
            "-lpfilter: with a corner frequency of 0 or below the order must be a whole "
            "number\n");
    if (p.limit_on) {
        // The bounds are rounded to single precision for the first rescale,
        // and the exponent stage then raises the largest of them to the power.
        if (!fits_float(p.limit_low) || !fits_float(p.limit_high))
            fatal_error("-limit: both limits must lie within single precision (about +-3.4e38)\n");
        const double largest =
            std::fmax(std::fabs(static_cast<double>(static_cast<float>(p.limit_low))),
                      std::fabs(static_cast<double>(static_cast<float>(p.limit_high))));
        if (!fits_float(portable_pow(largest, p.power)))
            fatal_error(
                "-limit: the largest limit raised to the power exceeds single "
                "precision\n");
    }
    if (p.craters_on) {
        if (p.crater_size < 0.0) fatal_error("-craters: the crater size must be greater than 0\n");
        int count = 0;
        if (!crater_count(p.mesh_size, p.crater_density, count))
            fatal_error("-craters: the crater density gives more craters than can be counted\n");
        // The largest crater, from a size draw of 0, has radius
        // trunc(0.15 * s * N) + 3. Stamping costs the square of the radius, so
        // beyond a radius of 16 meshes (where wrapped craters only cover the
        // field again and again) a run would not end in useful time, and far
        // beyond it the radius would not fit an int.
        const double largest_s = 0.0001 * p.crater_size / 0.1 / 0.1 / 0.1 / 0.1;
        if (!(0.15 * largest_s * p.mesh_size <= 16.0 * p.mesh_size))
            fatal_error(
                "-craters: the crater size gives craters more than 16 times as wide as the "
                "mesh\n");
    }
    if (p.file_type == type_tga && p.mesh_size > tga_max_size)
        fatal_error(
            "-mesh: a TGA file cannot describe a mesh wider than 65535; choose another "
            "-type\n");
    if (p.edge_on) {
        // The shared edge is exact only because the field is periodic;
        // craters that stop at the border break that.
        if (p.wrap == 0 && p.craters_on)
            fatal_error(
                "-edge: with -wrapoff the craters stop at the border, so the repeated edge "
                "would not match; leave out one of them\n");
        if (p.file_type == type_tga && p.mesh_size > tga_max_size - 1)
            fatal_error(
                "-edge: a TGA file cannot describe the side of 65536 it gives; choose a smaller "
                "-mesh or another -type\n");
    }
}

void echo_settings(int adim_given) {
    const run_params_record& p = run_params;
    std::printf("Parameters: -dim %.2f -power %.2f -mesh %d -name %s\n", p.dims[0], p.power,
                p.mesh_size, p.output_name.c_str());
    if (adim_given)
        for (int i = 1; i < p.n_dims; ++i)
            std::printf("-ad %0.2f %0.2f ", p.dims[i], p.dim_scales[i]);
    if (p.craters_on)
        std::printf("-craters %1.1f %1.2f %1.2f ", p.crater_density, p.crater_depth, p.crater_size);
    if (p.wrap == 0) std::fputs("-wrapoff ", stdout);
    if (p.wrap == 0 && p.craters_on == 0)
        std::fputs("(-wrapoff option applies only to craters!) ", stdout);
    if (p.peak_given)
        std::printf("-peak %0.2f %0.2f \n", static_cast<double>(p.peak_x),
                    static_cast<double>(p.peak_y));
    if (p.limit_on) std::printf("-limit %1.2f %1.2f ", p.limit_low, p.limit_high);
    if (p.bp_on) std::printf("-bp %1.2f %1.1f ", p.bp_freq, p.bp_q);
    if (p.br_on) std::printf("-br %1.2f %1.1f ", p.br_freq, p.br_q);
    if (p.lp_on) std::printf("-lp %1.2f %1.1f ", p.lp_freq, p.lp_order);
    if (p.hp_on) std::printf("-hp %1.2f %1.1f ", p.hp_freq, p.hp_order);
    if (p.edge_on) std::fputs("-edge ", stdout);
    // No line break: the seed line of the generation sequence ends this one.
}

char fold(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

}  // namespace

int match_option(const char* arg, const char* name, int min_len) {
    const std::size_t len = std::strlen(arg);
    if (len < static_cast<std::size_t>(min_len < 0 ? 0 : min_len)) return 0;
    if (len > std::strlen(name)) return 0;
    for (std::size_t i = 0; i < len; ++i)
        if (fold(arg[i]) != fold(name[i])) return 0;
    return 1;
}

void mesh_size_advisory(int n) {
    // The largest prime factor by trial division. Dividing only up to the
    // square root of what remains gives the same answer as trying every
    // divisor up to n/2 and stays fast for sizes near 2^31.
    if (n < 2) return;
    long long r = n;
    long long largest = 0;
    for (long long d = 2; d * d <= r;) {
        if (r % d == 0) {
            r /= d;
            if (d > largest) largest = d;
        } else {
            ++d;
        }
    }
    const bool prime = (r == n);
    if (r > 1 && r > largest) largest = r;
    if (prime && n > 150) {
        std::printf("\nAdvisory: your meshsize (%d) is a prime number.\n", n);
    } else if (!prime && largest > 150) {
        std::printf("\nAdvisory: meshsize %d has a large prime factor (%lld).\n", n, largest);
    } else {
        return;
    }
    std::fputs("If the IFFT is too slow, choose a different meshsize.\n\n", stdout);
}

int parse_command_line(int argc, char** argv) {
    run_params_record& p = run_params;
    int dimension_given = 0;
    int adim_given = 0;
    int mesh_given = 0;
    int power_given = 0;
    int type_given = 0;
    int name_given = 0;
    int input_given = 0;
    p.n_dims = 1;

    int i = 1;
    // The argument after the option at i, or null when the option is last.
    auto next = [&]() -> const char* { return i + 1 < argc ? argv[++i] : nullptr; };
    auto next_double = [&](double& out) {
        const char* a = next();
        if (a == nullptr || !read_double(a, out)) usage_error();
    };
    auto next_pair = [&](double& first, double& second) {
        next_double(first);
        next_double(second);
    };

    while (i < argc && argv[i][0] == '-' && argv[i][1] != '\0') {
        const char* opt = argv[i];
        if (match_option(opt, "-dimension", 2)) {
            double d = 0.0;
            next_double(d);
            if (d <= 0.0) fatal_error("fractal dimension must be greater than 0\n");
            p.dims[0] = d;
            p.dim_scales[0] = 1.0;
            dimension_given = 1;
        } else if (match_option(opt, "-adim", 2)) {
            if (p.n_dims >= max_dims) fatal_error("sheesh! maximum of 10 dimensions\n");
            double d = 0.0;
            double w = 0.0;
            next_double(d);
            if (d <= 0.0) fatal_error("require dimension > 0\n");
            next_double(w);
            p.dims[p.n_dims] = d;
            p.dim_scales[p.n_dims] = w;
            ++p.n_dims;
            adim_given = 1;
        } else if (match_option(opt, "-bpfilter", 3)) {
            next_pair(p.bp_freq, p.bp_q);
            p.bp_on = 1;
        } else if (match_option(opt, "-brfilter", 3)) {
            next_pair(p.br_freq, p.br_q);
            p.br_on = 1;
        } else if (match_option(opt, "-hpfilter", 3)) {
            next_pair(p.hp_freq, p.hp_order);
            p.hp_on = 1;
        } else if (match_option(opt, "-lpfilter", 3)) {
            next_pair(p.lp_freq, p.lp_order);
            p.lp_on = 1;
        } else if (match_option(opt, "-mesh", 2)) {
            const char* a = next();
            int m = 0;
            if (a == nullptr || !read_int(a, m)) usage_error();
            if (m < 1) fatal_error("A mesh size greater than zero is suggested!\n");
            p.mesh_size = m;
            mesh_given = 1;
        } else if (match_option(opt, "-power", 3)) {
            double v = 0.0;
            next_double(v);
            if (v <= 0.0) fatal_error("power factor must be greater than 0\n");
            p.power = v;
            power_given = 1;
        } else if (match_option(opt, "-limit", 2)) {
            double lo = 0.0;
            double hi = 0.0;
            next_pair(lo, hi);
            if (hi <= lo) {
                std::fprintf(stderr, "Got limit low: %1.1e and high: %1.1e\n", lo, hi);
                fatal_error("High limit must be greater than low limit.\n");
            }
            p.limit_low = lo;
            p.limit_high = hi;
            p.limit_on = 1;
        } else if (match_option(opt, "-seed", 2)) {
            if (p.seed_given) fatal_error("already specified a random seed\n");
            const char* a = next();
            if (a == nullptr || !read_int(a, p.seed)) usage_error();
            p.seed_given = 1;
        } else if (match_option(opt, "-peak", 3)) {
            if (p.peak_given) fatal_error("already specified peak location\n");
            float x = 0.0f;
            float y = 0.0f;
            const char* a = next();
            if (a == nullptr || !read_float(a, x)) usage_error();
            a = next();
            if (a == nullptr || !read_float(a, y))
                fatal_error("-peak requires two arguments, xfrac and yfrac.\n");
            if (x < 0.0f || x > 1.0f || y < 0.0f || y > 1.0f)
                fatal_error("-peak arguments lie in the range [0..1]\n");
            p.peak_x = x;
            p.peak_y = y;
            p.peak_given = 1;
        } else if (match_option(opt, "-name", 2)) {
            const char* a = next();
            if (a == nullptr) usage_error();
            p.output_name = a;
            name_given = 1;
        } else if (match_option(opt, "-input", 2)) {
            const char* a = next();
            if (a == nullptr) usage_error();
            p.input_name = a;
            input_given = 1;
        } else if (match_option(opt, "-craters", 1)) {
            p.craters_on = 1;
            // Up to three numbers, each taken only when it converts and is
            // not 0; the first argument not taken is left for the loop.
            double* const slots[] = {&p.crater_density, &p.crater_depth, &p.crater_size};
            for (double* slot : slots) {
                if (i + 1 >= argc) break;
                float v = 0.0f;
                bool finite = true;
                if (!read_float(argv[i + 1], v, finite)) {
                    // A number that is there but not finite is an error, not
                    // the end of the list.
                    if (!finite) usage_error();
                    break;
                }
                if (v == 0.0f) break;
                *slot = static_cast<double>(v);
                ++i;
            }
        } else if (match_option(opt, "-wrapoff", 2)) {
            p.wrap = 0;
        } else if (match_option(opt, "-version", 2)) {
            std::fprintf(stderr, "%s - hevrit developers\n", program_version);
            std::exit(1);
        } else if (match_option(opt, "-type", 2)) {
            if (type_given) fatal_error("already specified a filetype\n");
            const char* a = next();
            if (a == nullptr) usage_error();
            const format_info* chosen = nullptr;
            for (const format_info& f : formats) {
                if (match_option(a, f.word, 3)) {
                    chosen = &f;
                    break;
                }
            }
            if (chosen == nullptr) fatal_error("Don't understand that file type.\n");
            p.file_type = chosen->code;
            type_given = 1;
        } else if (match_option(opt, "-help", 2) || match_option(opt, "--help", 6)) {
            // Tried after every option above, so no abbreviation of theirs
            // changes meaning; "-h" alone matched nothing before.
            print_usage(stdout);
            std::fputs(help_additions, stdout);
            std::exit(0);
        } else if (match_option(opt, "-threads", 3)) {
            const char* a = next();
            int t = 0;
            if (a == nullptr || !read_int(a, t)) usage_error();
            if (t < 1) fatal_error("-threads: the number of threads must be at least 1\n");
            p.threads = t;
        } else if (match_option(opt, "-edge", 2)) {
            // Tried last, like -help and -threads.
            p.edge_on = 1;
        } else {
            std::fprintf(stderr, "%s not understood.\n", opt);
            usage_error();
        }
        ++i;
    }
    (void)input_given;  // set for completeness; nothing reads the input name

    mesh_size_advisory(p.mesh_size);
    if (!dimension_given) {
        if (adim_given) fatal_error("use of -adim requires also the -dim option\n");
        p.dims[0] = 2.15;
        p.dim_scales[0] = 1.0;
        p.n_dims = 1;
    }
    if (!power_given) p.power = 1.2;
    if (!mesh_given) p.mesh_size = 128;
    if (!type_given) p.file_type = type_tga;
    if (!name_given) p.output_name = format_of(p.file_type).default_name;
    if (p.wrap == 0 && p.peak_given)
        fatal_error("-wrapoff and -peak options are mutually exclusive!\n");
    check_settings();
    p.xsize = p.ysize = p.mesh_size;
    echo_settings(adim_given);
    fill_output_params(adim_given);
    return 0;
}
