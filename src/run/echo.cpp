// What the programs print before a run: the advisory for a mesh size slow
// for the transform, and the echo of the settings.
#include "run/echo.h"

#include "core/formatted.h"
#include "output/formats.h"
#include "run/cli.h"

namespace hevrit {

// Divides n down to its prime factors and returns text in two cases: n is a prime above 150, or n
// is composite with a prime factor above 150. Anything else, including n below 2, gives an empty
// string.
std::string advisory_text(int n) {
    // The largest prime factor by trial division. Dividing only up to the
    // square root of what remains gives the same answer as trying every
    // divisor up to n/2 and stays fast for sizes near 2^31.
    if (n < 2) return {};
    // Kept in 64 bits because d * d can pass the int range: for n near 2^31, d reaches 46341,
    // whose square is 2147488281.
    long long r = n;
    long long largest = 0;
    for (long long d = 2; d * d <= r;) {
        // d stays put after a division so that repeated factors are all removed; 12 goes to 6,
        // then 3. A composite d therefore never divides r.
        if (r % d == 0) {
            r /= d;
            if (d > largest) largest = d;
        } else {
            ++d;
        }
    }
    const bool prime = (r == n);
    // What remains above 1 is itself prime. For 302, dividing by 2 leaves 151, the loop ends at d
    // = 13, and 151 becomes the largest factor, which earns the advisory.
    if (r > 1 && r > largest) largest = r;
    std::string text;
    if (prime && n > 150)
        text = formatted("\nAdvisory: your meshsize (%d) is a prime number.\n", n);
    else if (!prime && largest > 150)
        text = formatted("\nAdvisory: meshsize %d has a large prime factor (%lld).\n", n, largest);
    else
        return {};
    return text + "If the IFFT is too slow, choose a different meshsize.\n\n";
}

std::string echo_text(const command_line& c) {
    const settings& s = c.s;
    // Reads bands[0] unconditionally, so s must hold at least one band; the loop below adds the
    // others.
    std::string t = formatted("Parameters: -dim %.2f -power %.2f -mesh %d -name %s\n",
                              s.bands[0].dimension, s.power, s.mesh_size, output_name(s).c_str());
    for (std::size_t i = 1; i < s.bands.size(); ++i)
        t += formatted("-ad %0.2f %0.2f ", s.bands[i].dimension, s.bands[i].weight);
    if (s.craters)
        t += formatted("-craters %1.1f %1.2f %1.2f ", s.crater_density, s.crater_depth,
                       s.crater_size);
    if (!s.wrap) t += "-wrapoff ";
    // The pictures' slopes stop at the border with -wrapoff too.
    if (!s.wrap && !s.craters && !s.erode && !s.preview_name && !s.normals_name)
        t += "(-wrapoff option applies only to craters!) ";
    if (s.peak)
        t += formatted("-peak %0.2f %0.2f \n", static_cast<double>(s.peak->x),
                       static_cast<double>(s.peak->y));
    if (s.limit) t += formatted("-limit %1.2f %1.2f ", s.limit->low, s.limit->high);
    // The table refers to the optionals inside s without copying them, and its order is the order
    // of the echo.
    const struct {
        const char* word;
        const std::optional<filter>& f;
    } filters[] = {
        {"-bp", s.band_pass}, {"-br", s.band_reject}, {"-lp", s.low_pass}, {"-hp", s.high_pass}};
    for (const auto& f : filters)
        if (f.f) t += formatted("%s %1.2f %1.1f ", f.word, f.f->freq, f.f->shape);
    if (s.edge) t += "-edge ";
    if (c.from_name) t += formatted("-from %s ", c.from_name->c_str());
    if (s.erode) t += formatted("-erode %1.2f %1.1f ", s.erode->amount, s.erode->talus);
    if (s.preview_name) t += formatted("-preview %s ", s.preview_name->c_str());
    if (s.water > 0.0) t += formatted("-water %0.2f ", s.water);
    if (s.normals_name) t += formatted("-normals %s ", s.normals_name->c_str());
    if (s.green_down) t += "-green dx ";
    // Tested for presence, so a relief of 0 is still echoed, unlike -water above.
    if (s.relief) t += formatted("-relief %g ", *s.relief);
    if (s.mask_prefix) t += formatted("-masks %s ", s.mask_prefix->c_str());
    if (s.world) t += "-world ";
    if (s.exr_half) t += "-half ";
    if (s.heights) t += formatted("-heights %g %g ", s.heights->low, s.heights->high);
    // Seventeen significant digits are enough to recover a double exactly.
    if (s.geo && s.geo->epsg != 0)
        t += formatted("-geo %d %.17g %.17g %.17g %s ", s.geo->epsg, s.geo->west, s.geo->north,
                       s.geo->pixel_size, s.geo->pixel_is_point ? "point" : "area");
    else if (s.geo && !s.geo->key_directory.empty())
        t += "(georeferenced as the -from file) ";
    // run_parsed copies the file's own mark into s.geo only after this echo, so a mark filled in
    // there does not appear here.
    if (s.geo && !s.geo->nodata.empty()) t += formatted("-nodata %s ", s.geo->nodata.c_str());
    if (s.tiles)
        t += formatted("-tiles %s%d ",
                       s.tiles->kind == tile_kind::unreal  ? "unreal "
                       : s.tiles->kind == tile_kind::unity ? "unity "
                                                           : "",
                       s.tiles->count);
    return t;
}

}  // namespace hevrit
