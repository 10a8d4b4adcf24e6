// The drainage network of heightfield files, before and (optionally) after
// erosion: the share of samples that are closed pits, the share of the area
// inside closed depressions, and the exponent beta of the drainage-area
// exceedance P(A >= a) ~ a^-beta, fitted over 10 <= a <= N^2/100 on the D8
// flow over the depression-filled surface. Real river networks give beta
// near 0.43.
//
//   drainage_bench [-wrapoff] [-erode <amount>] [-talus <t>] [-diffusion <k>] [-steps <n>] file...
//   drainage_bench -primitives [-threads <n>] [-wrapoff] file...
//
// Files are read as hevrit's -from reads them (16-bit grey PNG, PGM, float
// TIFF). With wrap (the default) the field is a torus whose lowest samples
// are the outlets; with -wrapoff the border is. With -erode each field is
// also eroded in memory (rescaled to -1..1 first, as the generation sequence
// has it) and measured again, and the time of the erosion alone is given.
// With -primitives the drainage primitives are timed on each field instead,
// each the median of 5 runs, serial beside shared over the pool (-threads,
// default every core).
#include <png.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "core/pool.h"
#include "input/read_field.h"
#include "synthesis/drainage.h"
#include "synthesis/erosion.h"
#include "synthesis/mesh.h"
#include "synthesis/shaping.h"

using namespace hevrit;

namespace {

struct network {
    double pits = 0.0;         // share of samples
    double depressions = 0.0;  // share of samples below their spill level
    double beta = 0.0;
};

// The rescale of the generation sequence, on the pool.
void rescale_field(field_mesh& mesh, int n, float lo, float hi, worker_pool& pool) {
    const field_span sp = span_of(mesh, n, pool);
    map_field(mesh, n, pool, rescale_map(sp.lo, sp.hi, lo, hi));
}

network measure(const std::vector<float>& field, int n, bool wrap, worker_pool& pool) {
    using namespace drainage;
    const std::size_t count = field.size();
    network m;
    std::vector<float> h(field);
    const grid g{h.data(), 1, n, wrap};
    const outlets out = outlets::of(g);
    std::vector<std::uint32_t> receiver(count), order(count);

    // Pits: samples (not outlets) with no neighbour strictly lower.
    m.pits = static_cast<double>(steepest_receivers(g, out, receiver.data(), pool)) /
             static_cast<double>(count);
    m.depressions = static_cast<double>(fill_depressions(g, out, receiver.data(), false)) /
                    static_cast<double>(count);

    h = field;
    fill_depressions(g, out, receiver.data(), true);
    steepest_receivers(g, out, receiver.data(), pool);
    const std::size_t ordered = upstream_order(n, wrap, receiver.data(), order.data());
    std::vector<float> area(count);
    drainage_area(ordered, order.data(), receiver.data(), area.data(), 1);
    std::sort(area.begin(), area.end());

    // Least squares of ln P(A >= a) on ln a, a spaced evenly in ln a.
    const double a_lo = 10.0;
    const double a_hi = static_cast<double>(count) / 100.0;
    double sx = 0, sy = 0, sxx = 0, sxy = 0;
    int points = 0;
    for (double a = a_lo; a <= a_hi * 1.0000001; a *= std::pow(10.0, 0.1)) {
        const auto at = std::lower_bound(area.begin(), area.end(), static_cast<float>(a));
        const double p = static_cast<double>(area.end() - at) / static_cast<double>(count);
        if (p <= 0.0) break;
        const double x = std::log(a), y = std::log(p);
        sx += x;
        sy += y;
        sxx += x * x;
        sxy += x * y;
        ++points;
    }
    m.beta = points > 1 ? -(points * sxy - sx * sy) / (points * sxx - sx * sx) : NAN;
    return m;
}

// A shaded relief of the field (light from the upper left) as an 8-bit
// grey PNG, to look at the network.
void write_shaded(const std::vector<float>& h, int n, const std::string& path) {
    const auto un = static_cast<std::size_t>(n);
    std::vector<unsigned char> pixels(un * un);
    const double z = 0.1 * n;  // vertical exaggeration: height range over a quarter width
    for (std::size_t y = 0; y < un; ++y)
        for (std::size_t x = 0; x < un; ++x) {
            const std::size_t xl = (x + un - 1) % un, xr = (x + 1) % un;
            const std::size_t yu = (y + un - 1) % un, yd = (y + 1) % un;
            const double dx = (h[y * un + xr] - h[y * un + xl]) * z / 2.0;
            const double dy = (h[yd * un + x] - h[yu * un + x]) * z / 2.0;
            const double shade =
                (dx + dy + 1.0) / std::sqrt(dx * dx + dy * dy + 1.0) / std::sqrt(3.0);
            const double v = 255.0 * std::clamp(0.15 + 0.85 * shade, 0.0, 1.0);
            pixels[y * un + x] = static_cast<unsigned char>(v);
        }
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = static_cast<png_uint_32>(n);
    image.height = static_cast<png_uint_32>(n);
    image.format = PNG_FORMAT_GRAY;
    png_image_write_to_file(&image, path.c_str(), 0, pixels.data(), 0, nullptr);
}

// Median wall seconds of 5 runs of setup() then work(); only work() timed.
template <class Setup, class Work>
double median_time(Setup&& setup, Work&& work) {
    std::vector<double> t;
    for (int i = 0; i < 5; ++i) {
        setup();
        const auto t0 = std::chrono::steady_clock::now();
        work();
        t.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
    }
    std::sort(t.begin(), t.end());
    return t[2];
}

// The drainage primitives on one field: serial against the pool.
void time_primitives(const std::string& name, const std::vector<float>& field, int n, bool wrap,
                     worker_pool& pool) {
    using namespace drainage;
    const std::size_t count = field.size();
    std::vector<float> h(field);
    const grid g{h.data(), 1, n, wrap};
    const outlets out = outlets::of(g);
    std::vector<std::uint32_t> receiver(count), order(count), scratch(count);
    std::vector<float> area(count);
    auto fresh = [&] { h = field; };
    auto row = [&](const char* what, double serial, double shared) {
        std::printf("%-34s %6d  %-22s %8.3f s %8.3f s %6.2fx\n", name.c_str(), n, what, serial,
                    shared, serial / shared);
    };
    // The epsilon fill, serial and tiled, and whether they agree bit for bit.
    auto time_fill = [&](const char* what, const std::vector<float>& from) {
        std::vector<float> serial_bits, shared_bits;
        const double serial =
            median_time([&] { h = from; }, [&] { fill_depressions(g, out, scratch.data(), true); });
        serial_bits = h;
        const double shared = median_time(
            [&] { h = from; }, [&] { fill_depressions(g, out, scratch.data(), true, pool); });
        shared_bits = h;
        row(what, serial, shared);
        if (serial_bits != shared_bits) std::printf("%-34s fills differ\n", name.c_str());
    };
    time_fill("fill (epsilon)", field);
    row("carve depressions", median_time(fresh, [&] { carve_depressions(g, out, scratch.data()); }),
        median_time(fresh, [&] { carve_depressions(g, out, scratch.data(), pool); }));
    // The carved field: order and area of a drained network.
    carve_depressions(g, out, scratch.data());
    const std::vector<float> carved = h;
    time_fill("fill (epsilon), carved", carved);
    row("carved again", NAN,
        median_time([&] { h = carved; }, [&] { carve_depressions(g, out, scratch.data(), pool); }));
    worker_pool one(1);
    row("steepest receivers",
        median_time([] {}, [&] { steepest_receivers(g, out, receiver.data(), one); }),
        median_time([] {}, [&] { steepest_receivers(g, out, receiver.data(), pool); }));
    std::size_t ordered = 0;
    const double serial_order = median_time(
        [] {}, [&] { ordered = upstream_order(n, wrap, receiver.data(), order.data()); });
    const double serial_area = median_time(
        [] {}, [&] { drainage_area(ordered, order.data(), receiver.data(), area.data(), 1); });
    const double shared_area =
        median_time([] {}, [&] { drainage_area(n, wrap, receiver.data(), area.data(), 1, pool); });
    const double shared_order = median_time(
        [] {},
        [&] { upstream_order(n, wrap, receiver.data(), area.data(), 1, scratch.data(), pool); });
    row("upstream order", serial_order, shared_order);
    row("drainage area", serial_area, shared_area);
    if (scratch != order) std::printf("%-34s orders differ\n", name.c_str());
}

void report(const char* label, const std::string& name, int n, const network& m) {
    std::printf("%-34s %6d  %-7s %8.3f %%  %8.3f %%  %6.3f\n", name.c_str(), n, label,
                100.0 * m.pits, 100.0 * m.depressions, m.beta);
}

}  // namespace

int main(int argc, char** argv) {
    bool wrap = true;
    bool erode = false;
    erosion_settings settings;
    std::vector<std::string> files;
    std::string shade;  // prefix of the shaded pictures, none when empty
    bool primitives = false;
    int threads = 0;
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "-wrapoff")) {
            wrap = false;
        } else if (!std::strcmp(argv[i], "-erode") && i + 1 < argc) {
            erode = true;
            settings.amount = std::atof(argv[++i]);
        } else if (!std::strcmp(argv[i], "-primitives")) {
            primitives = true;
        } else if (!std::strcmp(argv[i], "-threads") && i + 1 < argc) {
            threads = std::atoi(argv[++i]);
        } else if (!std::strcmp(argv[i], "-talus") && i + 1 < argc) {
            settings.talus = std::atof(argv[++i]);
        } else if (!std::strcmp(argv[i], "-shade") && i + 1 < argc) {
            shade = argv[++i];
        } else if (!std::strcmp(argv[i], "-diffusion") && i + 1 < argc) {
            settings.diffusion = std::atof(argv[++i]);
        } else if (!std::strcmp(argv[i], "-steps") && i + 1 < argc) {
            settings.steps = std::atoi(argv[++i]);
        } else {
            files.emplace_back(argv[i]);
        }
    }
    if (files.empty()) {
        std::fprintf(
            stderr,
            "usage: drainage_bench [-wrapoff] [-erode <amount>] [-talus <t>] [-diffusion <k>] "
            "[-steps <n>] "
            "file...\n");
        return 1;
    }
    worker_pool pool(threads);
    if (primitives)
        std::printf("%-34s %6s  %-22s %10s %10s %7s  (%d threads)\n", "file", "N", "primitive",
                    "serial", "shared", "ratio", pool.size());
    else
        std::printf("%-34s %6s  %-7s %10s  %10s  %6s\n", "file", "N", "field", "pits", "depressed",
                    "beta");
    for (const std::string& name : files) {
        read_field_result r = read_field(name, drainage::max_side);
        if (!r.ok) {
            std::fputs(r.message.c_str(), stderr);
            return 1;
        }
        const int n = r.side;
        if (primitives) {
            time_primitives(name, r.heights, n, wrap, pool);
            continue;
        }
        report("as read", name, n, measure(r.heights, n, wrap, pool));
        if (!shade.empty()) write_shaded(r.heights, n, shade + "before.png");
        if (!erode) continue;
        field_mesh mesh;
        if (!mesh.allocate(n)) return 1;
        // File line y, position x is sample x*n + y.
        const auto un = static_cast<std::size_t>(n);
        for (std::size_t y = 0; y < un; ++y)
            for (std::size_t x = 0; x < un; ++x) mesh.height(x * un + y) = r.heights[y * un + x];
        rescale_field(mesh, n, -1.0f, 1.0f, pool);
        const auto t0 = std::chrono::steady_clock::now();
        erode_field({mesh.heights(), 1, n}, wrap, settings, pool);
        const auto t1 = std::chrono::steady_clock::now();
        rescale_field(mesh, n, 0.0f, 1.0f, pool);
        std::vector<float> eroded(un * un);
        for (std::size_t y = 0; y < un; ++y)
            for (std::size_t x = 0; x < un; ++x) eroded[y * un + x] = mesh.height(x * un + y);
        report("eroded", name, n, measure(eroded, n, wrap, pool));
        if (!shade.empty()) write_shaded(eroded, n, shade + "after.png");
        std::printf("%-34s %6d  erosion %.3f s\n", name.c_str(), n,
                    std::chrono::duration<double>(t1 - t0).count());
    }
    return 0;
}
