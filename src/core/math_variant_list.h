// The batch functions each vector unit's source file provides, for the
// variant table; which of them exist depends on the architecture built for.
#pragma once

#include <cstddef>

namespace hevrit {

#define HEVRIT_DECLARE_MATH_VARIANT(v)                                                  \
    void v##_pow_each(const double* x, double y, double* out, std::size_t count);       \
    void v##_rough_pow_each(const double* x, double y, double* out, std::size_t count); \
    void v##_exp_each(const double* x, double* out, std::size_t count);                 \
    void v##_sincos_each(const double* x, double* sine, double* cosine, std::size_t count)

#define HEVRIT_DECLARE_MATH_SCALARS(v)   \
    double v##_pow1(double x, double y); \
    double v##_exp1(double x);           \
    void v##_sincos1(double x, double& sine, double& cosine)

#if defined(__x86_64__)
HEVRIT_DECLARE_MATH_VARIANT(sse2);
HEVRIT_DECLARE_MATH_SCALARS(sse2);
HEVRIT_DECLARE_MATH_VARIANT(avx);
HEVRIT_DECLARE_MATH_VARIANT(avx512);
#elif defined(__aarch64__)
HEVRIT_DECLARE_MATH_VARIANT(advsimd);
HEVRIT_DECLARE_MATH_SCALARS(advsimd);
HEVRIT_DECLARE_MATH_VARIANT(sve);
#endif

#undef HEVRIT_DECLARE_MATH_VARIANT
#undef HEVRIT_DECLARE_MATH_SCALARS

}  // namespace hevrit
