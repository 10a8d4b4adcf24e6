// The batch math functions on Advanced SIMD's two double lanes: every ARM64 CPU.
#include <arm_neon.h>
#include <sleef.h>

#include "core/math_lanes.h"
#include "core/math_variant_list.h"

namespace hevrit {

namespace {

// Supplies the two-lane operations that the loop templates of math_lanes.h turn into the exported
// batch functions. The single-value functions call the same lane operations directly, so a value
// gets the same bits by either route. The cinz routines are SLEEF's bit-reproducible family, here
// without fused multiply-add; calls from another family could change results.
struct advsimd_lanes {
    using vec = float64x2_t;
    static constexpr std::size_t width = 2;
    static vec load(const double* p) { return vld1q_f64(p); }
    static void store(double* p, vec v) { vst1q_f64(p, v); }
    static vec splat(double y) { return vdupq_n_f64(y); }
    static vec pow(vec x, vec y) { return Sleef_cinz_powd2_u10advsimdnofma(x, y); }
    static vec rough_pow(vec x, vec y) {
        // Works as exp(y * log x), so x must not be negative: x = -2, y = 2 gives NaN where pow
        // gives 4.
        return Sleef_cinz_expd2_u10advsimdnofma(vmulq_f64(y, Sleef_cinz_logd2_u35advsimdnofma(x)));
    }
    static vec exp(vec x) { return Sleef_cinz_expd2_u10advsimdnofma(x); }
    static void sincos(vec x, vec& s, vec& c) {
        const Sleef_float64x2_t_2 r = Sleef_cinz_sincosd2_u10advsimdnofma(x);
        s = r.x;
        c = r.y;
    }
};

}  // namespace

void advsimd_pow_each(const double* x, double y, double* out, std::size_t count) {
    pow_lanes<advsimd_lanes>(x, y, out, count);
}
void advsimd_rough_pow_each(const double* x, double y, double* out, std::size_t count) {
    rough_pow_lanes<advsimd_lanes>(x, y, out, count);
}
void advsimd_exp_each(const double* x, double* out, std::size_t count) {
    exp_lanes<advsimd_lanes>(x, out, count);
}
void advsimd_sincos_each(const double* x, double* sine, double* cosine, std::size_t count) {
    sincos_lanes<advsimd_lanes>(x, sine, cosine, count);
}

// One value in both lanes: the scalar functions of every build for this
// architecture, at the cost of one vector call.
double advsimd_pow1(double x, double y) {
    return vgetq_lane_f64(advsimd_lanes::pow(vdupq_n_f64(x), vdupq_n_f64(y)), 0);
}
double advsimd_exp1(double x) {
    return vgetq_lane_f64(advsimd_lanes::exp(vdupq_n_f64(x)), 0);
}
// Both lanes carry the same x, so lane 0 of each result is the whole answer.
void advsimd_sincos1(double x, double& sine, double& cosine) {
    float64x2_t s;
    float64x2_t c;
    advsimd_lanes::sincos(vdupq_n_f64(x), s, c);
    sine = vgetq_lane_f64(s, 0);
    cosine = vgetq_lane_f64(c, 0);
}

}  // namespace hevrit
