// Elementary functions whose every bit is the same on every machine. They are
// SLEEF's "cinz" functions: written without fused multiply-add and giving the
// same result in every vector width, so the choice of variant below changes
// speed only. The C library's pow, exp, sin and cos differ in a last bit now
// and then with the CPU's FMA support and between architectures, which a
// seed that names one terrain cannot afford.
#pragma once

#include <cstddef>
#include <span>

namespace hevrit {

// x raised to y, e to the x, and the sine and cosine of x, one value at a
// time: the same bits as the batch functions, at several times their cost
// per value where a batch can be formed.
double portable_pow(double x, double y);
double portable_exp(double x);
void portable_sincos(double x, double& sine, double& cosine);
// The natural logarithm of x and the arc tangent of x (in radians), one
// value at a time, in the plain C variant: used per sample where no batch
// is formed.
double portable_log(double x);
double portable_atan(double x);

// The batch functions, in the widest variant this CPU runs. The arrays hold
// count values and may be any length; out, sine and cosine must not overlap
// the inputs.
// out[k] = x[k] raised to y.
void pow_each(const double* x, double y, double* out, std::size_t count);
// out[k] = the float nearest pow_each's x[k] raised to y: the same floats,
// for a fraction of the cost. The power is first formed as e^(y ln x) from
// SLEEF's 3.5-ulp logarithm and 1-ulp exponential, within 1e-12 of the exact
// one wherever |y ln x| <= 693 (the power lies within 2^-1000 and 2^1000);
// where every real within rough_pow_margin of it rounds to one float, that
// float is pow_each's too, since pow_each is within one ulp of the exact
// power. Only the few values that lie nearer a rounding boundary (about 1
// in 400) take pow_each itself.
void pow_float_each(const double* x, double y, float* out, std::size_t count);
// The relative margin pow_float_each keeps around its rough power: a
// hundred times the rough form's error bound, so that its choice does not
// rest on the bound being tight.
inline constexpr double rough_pow_margin = 1e-10;
// out[k] = e to the x[k].
void exp_each(const double* x, double* out, std::size_t count);
// sine[k], cosine[k] = sin x[k], cos x[k].
void sincos_each(const double* x, double* sine, double* cosine, std::size_t count);

// One build of the batch functions for one vector unit.
struct math_variant {
    const char* name;
    bool (*available)();  // this CPU runs it
    void (*pow_each)(const double* x, double y, double* out, std::size_t count);
    // e^(y ln x[k]) from the 3.5-ulp logarithm and the 1-ulp exponential:
    // pow_float_each's rough power.
    void (*rough_pow_each)(const double* x, double y, double* out, std::size_t count);
    void (*exp_each)(const double* x, double* out, std::size_t count);
    void (*sincos_each)(const double* x, double* sine, double* cosine, std::size_t count);
};

// Every variant built for this architecture, narrowest first; the scalar one
// ("purec") runs everywhere.
std::span<const math_variant> math_variants();

// The variant the batch functions use: the widest one available.
const math_variant& math_in_use();

}  // namespace hevrit
