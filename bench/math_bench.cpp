// Time per value of the portable math functions in every variant this CPU
// runs, one value at a time and in batches, against the C library's pow,
// exp and sin + cos on the same arguments: the squared radii and phases of
// the band fill, the field of the exponent stage, the crater Gaussians.
//   math_bench [values (default 4194304)] [repeats (default 5)]
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "bench_support.h"
#include "core/portable_math.h"

using namespace hevrit;

namespace {

// The best of repeats timings of f(), in nanoseconds per value.
template <class F>
double best_ns(std::size_t values, int repeats, F&& f) {
    double best = 1e300;
    for (int r = 0; r < repeats; ++r) {
        const auto t0 = std::chrono::steady_clock::now();
        f();
        const double s = seconds_since(t0);
        if (s < best) best = s;
    }
    return best * 1e9 / static_cast<double>(values);
}

double checksum = 0.0;  // keeps the results alive

void keep(const std::vector<double>& v) {
    for (std::size_t k = 0; k < v.size(); k += 4099) checksum += v[k];
}

}  // namespace

int main(int argc, char** argv) {
    const std::size_t values =
        argc > 1 ? std::strtoull(argv[1], nullptr, 10) : std::size_t{1} << 22;
    const int repeats = argc > 2 ? std::atoi(argv[2]) : 5;

    std::vector<double> radii(values);
    std::vector<double> phases(values);
    std::vector<double> field(values);
    std::vector<double> gauss(values);
    for (std::size_t k = 0; k < values; ++k) {
        const double t = static_cast<double>(k) / static_cast<double>(values);
        radii[k] = static_cast<double>((k * 2654435761u) % 33554432u + 1);
        phases[k] = 6.283185307179586 * std::fmod(t * 7919.0, 1.0);
        field[k] = std::fmod(t * 104729.0, 1.0);
        gauss[k] = -60.0 * std::fmod(t * 3571.0, 1.0);
    }
    std::vector<double> out(values);
    std::vector<double> out2(values);

    std::printf("ns per value, best of %d over %zu values\n", repeats, values);
    std::printf("%-22s %8s %8s %8s %8s %8s\n", "variant", "pow law", "pow 1.2", "rough", "exp",
                "sincos");
    for (const math_variant& v : math_variants()) {
        if (!v.available()) continue;
        const double law = best_ns(values, repeats, [&] {
            v.pow_each(radii.data(), -1.575, out.data(), values);
            keep(out);
        });
        const double bend = best_ns(values, repeats, [&] {
            v.pow_each(field.data(), 1.2, out.data(), values);
            keep(out);
        });
        const double rough = best_ns(values, repeats, [&] {
            v.rough_pow_each(field.data(), 1.2, out.data(), values);
            keep(out);
        });
        const double ex = best_ns(values, repeats, [&] {
            v.exp_each(gauss.data(), out.data(), values);
            keep(out);
        });
        const double sc = best_ns(values, repeats, [&] {
            v.sincos_each(phases.data(), out.data(), out2.data(), values);
            keep(out);
        });
        std::printf("%-22s %8.2f %8.2f %8.2f %8.2f %8.2f%s\n", v.name, law, bend, rough, ex, sc,
                    &v == &math_in_use() ? "   (in use)" : "");
    }
    // The exponent stage's floats of the powers: the rough power, the check
    // of its rounding and the exact power where the check is unsure.
    std::vector<float> floats(values);
    const double as_floats = best_ns(values, repeats, [&] {
        pow_float_each(field.data(), 1.2, floats.data(), values);
        checksum += static_cast<double>(floats[values / 2]);
    });
    std::printf("%-22s %17.2f\n", "floats of pow 1.2", as_floats);
    const double law = best_ns(values, repeats, [&] {
        for (std::size_t k = 0; k < values; ++k) out[k] = portable_pow(radii[k], -1.575);
        keep(out);
    });
    const double bend = best_ns(values, repeats, [&] {
        for (std::size_t k = 0; k < values; ++k) out[k] = portable_pow(field[k], 1.2);
        keep(out);
    });
    const double ex = best_ns(values, repeats, [&] {
        for (std::size_t k = 0; k < values; ++k) out[k] = portable_exp(gauss[k]);
        keep(out);
    });
    const double sc = best_ns(values, repeats, [&] {
        for (std::size_t k = 0; k < values; ++k) portable_sincos(phases[k], out[k], out2[k]);
        keep(out);
    });
    std::printf("%-22s %8.2f %8.2f %8.2f %8.2f\n", "one value at a time", law, bend, ex, sc);
    const double claw = best_ns(values, repeats, [&] {
        for (std::size_t k = 0; k < values; ++k) out[k] = std::pow(radii[k], -1.575);
        keep(out);
    });
    const double cbend = best_ns(values, repeats, [&] {
        for (std::size_t k = 0; k < values; ++k) out[k] = std::pow(field[k], 1.2);
        keep(out);
    });
    const double cex = best_ns(values, repeats, [&] {
        for (std::size_t k = 0; k < values; ++k) out[k] = std::exp(gauss[k]);
        keep(out);
    });
    const double csc = best_ns(values, repeats, [&] {
        for (std::size_t k = 0; k < values; ++k) {
            out[k] = std::sin(phases[k]);
            out2[k] = std::cos(phases[k]);
        }
        keep(out);
    });
    std::printf("%-22s %8.2f %8.2f %8.2f %8.2f\n", "C library", claw, cbend, cex, csc);
    std::fprintf(stderr, "(checksum %g)\n", checksum);
    return 0;
}
