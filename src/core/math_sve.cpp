// The batch math functions on the Scalable Vector Extension (compiled with
// -march=armv8-a+sve): as many double lanes as this CPU's vectors hold, the
// last vector of a batch under a predicate that leaves the lanes past the
// end unread and unwritten.
#include <arm_sve.h>
#include <sleef.h>

#include <cstdint>

#include "core/math_variant_list.h"

namespace hevrit {

void sve_pow_each(const double* x, double y, double* out, std::size_t count) {
    const svfloat64_t vy = svdup_n_f64(y);
    const auto n = static_cast<std::uint64_t>(count);
    for (std::uint64_t k = 0; k < n; k += svcntd()) {
        const svbool_t lanes = svwhilelt_b64_u64(k, n);
        svst1_f64(lanes, out + k, Sleef_cinz_powdx_u10svenofma(svld1_f64(lanes, x + k), vy));
    }
}

void sve_rough_pow_each(const double* x, double y, double* out, std::size_t count) {
    const svfloat64_t vy = svdup_n_f64(y);
    const auto n = static_cast<std::uint64_t>(count);
    for (std::uint64_t k = 0; k < n; k += svcntd()) {
        const svbool_t lanes = svwhilelt_b64_u64(k, n);
        const svfloat64_t lx = Sleef_cinz_logdx_u35svenofma(svld1_f64(lanes, x + k));
        svst1_f64(lanes, out + k, Sleef_cinz_expdx_u10svenofma(svmul_f64_x(lanes, vy, lx)));
    }
}

void sve_exp_each(const double* x, double* out, std::size_t count) {
    const auto n = static_cast<std::uint64_t>(count);
    for (std::uint64_t k = 0; k < n; k += svcntd()) {
        const svbool_t lanes = svwhilelt_b64_u64(k, n);
        svst1_f64(lanes, out + k, Sleef_cinz_expdx_u10svenofma(svld1_f64(lanes, x + k)));
    }
}

void sve_sincos_each(const double* x, double* sine, double* cosine, std::size_t count) {
    const auto n = static_cast<std::uint64_t>(count);
    for (std::uint64_t k = 0; k < n; k += svcntd()) {
        const svbool_t lanes = svwhilelt_b64_u64(k, n);
        const Sleef_svfloat64_t_2 r = Sleef_cinz_sincosdx_u10svenofma(svld1_f64(lanes, x + k));
        svst1_f64(lanes, sine + k, svget2_f64(r, 0));
        svst1_f64(lanes, cosine + k, svget2_f64(r, 1));
    }
}

}  // namespace hevrit
