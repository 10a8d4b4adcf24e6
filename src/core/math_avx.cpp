// The batch math functions on AVX's four double lanes (compiled with -mavx).
#include <immintrin.h>
#include <sleef.h>

#include "core/math_lanes.h"
#include "core/math_variant_list.h"

namespace hevrit {

namespace {

// Binds four-lane AVX operations to the shared loop templates, which the exported functions
// instantiate. Loads and stores are the unaligned forms, so callers may pass arrays at any double
// boundary.
struct avx_lanes {
    using vec = __m256d;
    static constexpr std::size_t width = 4;
    static vec load(const double* p) { return _mm256_loadu_pd(p); }
    static void store(double* p, vec v) { _mm256_storeu_pd(p, v); }
    static vec splat(double y) { return _mm256_set1_pd(y); }
    static vec pow(vec x, vec y) { return Sleef_cinz_powd4_u10avx(x, y); }
    static vec rough_pow(vec x, vec y) {
        // The logarithm has the looser 3.5 ULP bound, and multiplying by y scales its error before
        // exp sees it.
        return Sleef_cinz_expd4_u10avx(_mm256_mul_pd(y, Sleef_cinz_logd4_u35avx(x)));
    }
    static vec exp(vec x) { return Sleef_cinz_expd4_u10avx(x); }
    static void sincos(vec x, vec& s, vec& c) {
        const Sleef___m256d_2 r = Sleef_cinz_sincosd4_u10avx(x);
        s = r.x;
        c = r.y;
    }
};

}  // namespace

// With count = 5, one full vector is stored, then x[4] is computed beside three padding values of
// 1.0.
void avx_pow_each(const double* x, double y, double* out, std::size_t count) {
    pow_lanes<avx_lanes>(x, y, out, count);
}
void avx_rough_pow_each(const double* x, double y, double* out, std::size_t count) {
    rough_pow_lanes<avx_lanes>(x, y, out, count);
}
void avx_exp_each(const double* x, double* out, std::size_t count) {
    exp_lanes<avx_lanes>(x, out, count);
}
void avx_sincos_each(const double* x, double* sine, double* cosine, std::size_t count) {
    sincos_lanes<avx_lanes>(x, sine, cosine, count);
}

}  // namespace hevrit
