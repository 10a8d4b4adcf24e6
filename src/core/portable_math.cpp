// The portable math functions one value at a time, the table of every
// variant built, and the choice of the widest one this CPU runs.
#include "core/portable_math.h"

#include <sleef.h>

#include <algorithm>

#if defined(__aarch64__)
#include <asm/hwcap.h>
#include <sys/auxv.h>
#endif

#include "core/math_variant_list.h"

namespace hevrit {

// The scalar functions use the architecture's baseline vector unit with one
// value in both lanes: a third of the time of the plain C variant, and the
// same bits (the tests hold every variant to these).
#if defined(__x86_64__)
#define HEVRIT_SCALAR(f) sse2_##f
#elif defined(__aarch64__)
#define HEVRIT_SCALAR(f) advsimd_##f
#endif

double portable_pow(double x, double y) {
#ifdef HEVRIT_SCALAR
    return HEVRIT_SCALAR(pow1)(x, y);
#else
    return Sleef_cinz_powd1_u10purec(x, y);
#endif
}

double portable_exp(double x) {
#ifdef HEVRIT_SCALAR
    return HEVRIT_SCALAR(exp1)(x);
#else
    return Sleef_cinz_expd1_u10purec(x);
#endif
}

void portable_sincos(double x, double& sine, double& cosine) {
#ifdef HEVRIT_SCALAR
    HEVRIT_SCALAR(sincos1)(x, sine, cosine);
#else
    const Sleef_double_2 r = Sleef_cinz_sincosd1_u10purec(x);
    sine = r.x;
    cosine = r.y;
#endif
}

#undef HEVRIT_SCALAR

double portable_log(double x) {
    return Sleef_cinz_logd1_u10purec(x);
}

double portable_atan(double x) {
    return Sleef_cinz_atand1_u10purec(x);
}

namespace {

void purec_pow_each(const double* x, double y, double* out, std::size_t count) {
    for (std::size_t k = 0; k < count; ++k) out[k] = Sleef_cinz_powd1_u10purec(x[k], y);
}

void purec_rough_pow_each(const double* x, double y, double* out, std::size_t count) {
    for (std::size_t k = 0; k < count; ++k)
        out[k] = Sleef_cinz_expd1_u10purec(y * Sleef_cinz_logd1_u35purec(x[k]));
}

void purec_exp_each(const double* x, double* out, std::size_t count) {
    for (std::size_t k = 0; k < count; ++k) out[k] = Sleef_cinz_expd1_u10purec(x[k]);
}

void purec_sincos_each(const double* x, double* sine, double* cosine, std::size_t count) {
    for (std::size_t k = 0; k < count; ++k) {
        const Sleef_double_2 r = Sleef_cinz_sincosd1_u10purec(x[k]);
        sine[k] = r.x;
        cosine[k] = r.y;
    }
}

bool always() {
    return true;
}

#if defined(__x86_64__)
// libgcc's check includes the operating system's saving of the wider
// registers, not the instruction set alone.
bool has_avx() {
    return __builtin_cpu_supports("avx");
}
bool has_avx512f() {
    return __builtin_cpu_supports("avx512f");
}
#elif defined(__aarch64__)
bool has_sve() {
    return (getauxval(AT_HWCAP) & HWCAP_SVE) != 0;
}
#endif

#define HEVRIT_MATH_VARIANT(v, name, available)                                          \
    math_variant {                                                                       \
        name, available, v##_pow_each, v##_rough_pow_each, v##_exp_each, v##_sincos_each \
    }

const math_variant variants[] = {
    HEVRIT_MATH_VARIANT(purec, "purec", always),
#if defined(__x86_64__)
    HEVRIT_MATH_VARIANT(sse2, "sse2", always),
    HEVRIT_MATH_VARIANT(avx, "avx", has_avx),
    HEVRIT_MATH_VARIANT(avx512, "avx512f", has_avx512f),
#elif defined(__aarch64__)
    HEVRIT_MATH_VARIANT(advsimd, "advsimd", always),
    HEVRIT_MATH_VARIANT(sve, "sve", has_sve),
#endif
};

#undef HEVRIT_MATH_VARIANT

const math_variant& widest_available() {
    const math_variant* best = &variants[0];
    for (const math_variant& v : variants)
        if (v.available()) best = &v;
    return *best;
}

}  // namespace

std::span<const math_variant> math_variants() {
    return variants;
}

const math_variant& math_in_use() {
    static const math_variant& chosen = widest_available();
    return chosen;
}

void pow_each(const double* x, double y, double* out, std::size_t count) {
    math_in_use().pow_each(x, y, out, count);
}

void pow_float_each(const double* x, double y, float* out, std::size_t count) {
    constexpr std::size_t chunk = 256;
    double rough[chunk];
    unsigned char unsure[chunk];
    double again[chunk];
    double exact[chunk];
    std::size_t where[chunk];
    const math_variant& v = math_in_use();
    for (std::size_t from = 0; from < count; from += chunk) {
        const std::size_t m = std::min(chunk, count - from);
        v.rough_pow_each(x + from, y, rough, m);
        // Every real within the margin of r rounds to one float, and the
        // exact power and pow_each's result both lie within it: that float
        // is the answer. Outside [2^-990, 2^990] the error bound of the
        // rough form is not shown, so pow_each decides. Without branches, so
        // that the loop runs in vectors.
        unsigned any = 0;
        for (std::size_t k = 0; k < m; ++k) {
            const double r = rough[k];
            const auto lo = static_cast<float>(r * (1.0 - rough_pow_margin));
            const auto hi = static_cast<float>(r * (1.0 + rough_pow_margin));
            const bool plain = lo == hi && r >= 0x1p-990 && r <= 0x1p990;
            out[from + k] = lo;
            unsure[k] = plain ? 0 : 1;
            any |= unsure[k];
        }
        if (any == 0) continue;
        std::size_t left = 0;
        for (std::size_t k = 0; k < m; ++k)
            if (unsure[k] != 0) {
                where[left] = k;
                again[left++] = x[from + k];
            }
        v.pow_each(again, y, exact, left);
        for (std::size_t i = 0; i < left; ++i) out[from + where[i]] = static_cast<float>(exact[i]);
    }
}

void exp_each(const double* x, double* out, std::size_t count) {
    math_in_use().exp_each(x, out, count);
}

void sincos_each(const double* x, double* sine, double* cosine, std::size_t count) {
    math_in_use().sincos_each(x, sine, cosine, count);
}

}  // namespace hevrit
