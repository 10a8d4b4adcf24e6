// The batch math functions on AVX-512's eight double lanes (compiled with -mavx512f).
#include <immintrin.h>
#include <sleef.h>

#include "core/math_lanes.h"
#include "core/math_variant_list.h"

namespace hevrit {

namespace {

// Binds eight-lane AVX-512 operations to the shared loop templates, which the exported functions
// instantiate. Each batch steps through full vectors of eight and finishes on a padded copy, so
// nothing past count is read or written.
struct avx512_lanes {
    using vec = __m512d;
    static constexpr std::size_t width = 8;
    static vec load(const double* p) { return _mm512_loadu_pd(p); }
    static void store(double* p, vec v) { _mm512_storeu_pd(p, v); }
    static vec splat(double y) { return _mm512_set1_pd(y); }
    static vec pow(vec x, vec y) { return Sleef_cinz_powd8_u10avx512fnofma(x, y); }
    static vec rough_pow(vec x, vec y) {
        // Zero to the power zero comes out as NaN here, since 0 * log 0 is 0 times minus infinity;
        // pow gives 1.
        return Sleef_cinz_expd8_u10avx512fnofma(
            _mm512_mul_pd(y, Sleef_cinz_logd8_u35avx512fnofma(x)));
    }
    static vec exp(vec x) { return Sleef_cinz_expd8_u10avx512fnofma(x); }
    static void sincos(vec x, vec& s, vec& c) {
        const Sleef___m512d_2 r = Sleef_cinz_sincosd8_u10avx512fnofma(x);
        s = r.x;
        c = r.y;
    }
};

}  // namespace

void avx512_pow_each(const double* x, double y, double* out, std::size_t count) {
    pow_lanes<avx512_lanes>(x, y, out, count);
}
void avx512_rough_pow_each(const double* x, double y, double* out, std::size_t count) {
    rough_pow_lanes<avx512_lanes>(x, y, out, count);
}
void avx512_exp_each(const double* x, double* out, std::size_t count) {
    exp_lanes<avx512_lanes>(x, out, count);
}
// The sine and cosine arrays must not overlap, because each vector's cosines are stored after its
// sines.
void avx512_sincos_each(const double* x, double* sine, double* cosine, std::size_t count) {
    sincos_lanes<avx512_lanes>(x, sine, cosine, count);
}

}  // namespace hevrit
