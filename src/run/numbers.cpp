// The command line's number readers.
#include "run/numbers.h"

#include <cctype>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>

namespace hevrit {

namespace {

// Whether strtod or strtof, stopping at end, converted nothing scanf would:
// either no number at all, or a lone "0" before an "x" that starts no hex
// digits. strtod takes that as 0, while scanf has consumed the "x" and fails.
bool no_scanf_number(const char* s, const char* end) {
    if (end == s) return true;
    const char* p = s;
    while (std::isspace(static_cast<unsigned char>(*p))) ++p;
    if (*p == '+' || *p == '-') ++p;
    return end == p + 1 && *p == '0' && (*end == 'x' || *end == 'X');
}

}  // namespace

bool read_int(const char* s, int& out) {
    errno = 0;
    char* end = nullptr;
    const long v = std::strtol(s, &end, 10);
    if (end == s || errno == ERANGE || v < INT_MIN || v > INT_MAX) return false;
    out = static_cast<int>(v);
    return true;
}

// Overflow gives an infinity and is refused with it; underflow gives a small
// finite value, which scanf gives too.
bool read_double(const char* s, double& out) {
    char* end = nullptr;
    const double v = std::strtod(s, &end);
    if (no_scanf_number(s, end) || !std::isfinite(v)) return false;
    out = v;
    return true;
}

// strtof rounds once, straight to single precision, as "%f" does. Returns
// false with finite set when there is no number, and with finite cleared
// when the number overflows single precision or is not a number.
bool read_float(const char* s, float& out, bool& finite) {
    char* end = nullptr;
    const float v = std::strtof(s, &end);
    finite = true;
    if (no_scanf_number(s, end)) return false;
    finite = std::isfinite(v);
    if (!finite) return false;
    out = v;
    return true;
}

bool read_float(const char* s, float& out) {
    bool finite = true;
    return read_float(s, out, finite);
}

}  // namespace hevrit
