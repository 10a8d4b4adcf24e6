// The batch math functions on SSE2's two double lanes: every x86-64 CPU.
#include <emmintrin.h>
#include <sleef.h>

#include "core/math_lanes.h"
#include "core/math_variant_list.h"

namespace hevrit {

namespace {

struct sse2_lanes {
    using vec = __m128d;
    static constexpr std::size_t width = 2;
    static vec load(const double* p) { return _mm_loadu_pd(p); }
    static void store(double* p, vec v) { _mm_storeu_pd(p, v); }
    static vec splat(double y) { return _mm_set1_pd(y); }
    static vec pow(vec x, vec y) { return Sleef_cinz_powd2_u10sse2(x, y); }
    static vec rough_pow(vec x, vec y) {
        return Sleef_cinz_expd2_u10sse2(_mm_mul_pd(y, Sleef_cinz_logd2_u35sse2(x)));
    }
    static vec exp(vec x) { return Sleef_cinz_expd2_u10sse2(x); }
    static void sincos(vec x, vec& s, vec& c) {
        const Sleef___m128d_2 r = Sleef_cinz_sincosd2_u10sse2(x);
        s = r.x;
        c = r.y;
    }
};

}  // namespace

void sse2_pow_each(const double* x, double y, double* out, std::size_t count) {
    pow_lanes<sse2_lanes>(x, y, out, count);
}
void sse2_rough_pow_each(const double* x, double y, double* out, std::size_t count) {
    rough_pow_lanes<sse2_lanes>(x, y, out, count);
}
void sse2_exp_each(const double* x, double* out, std::size_t count) {
    exp_lanes<sse2_lanes>(x, out, count);
}
void sse2_sincos_each(const double* x, double* sine, double* cosine, std::size_t count) {
    sincos_lanes<sse2_lanes>(x, sine, cosine, count);
}

// One value in both lanes: the scalar functions of every build for this
// architecture, at the cost of one vector call.
double sse2_pow1(double x, double y) {
    return _mm_cvtsd_f64(sse2_lanes::pow(_mm_set1_pd(x), _mm_set1_pd(y)));
}
double sse2_exp1(double x) {
    return _mm_cvtsd_f64(sse2_lanes::exp(_mm_set1_pd(x)));
}
void sse2_sincos1(double x, double& sine, double& cosine) {
    __m128d s;
    __m128d c;
    sse2_lanes::sincos(_mm_set1_pd(x), s, c);
    sine = _mm_cvtsd_f64(s);
    cosine = _mm_cvtsd_f64(c);
}

}  // namespace hevrit
