// printf into a string of the right length: one vsnprintf into a small
// buffer, a second into a buffer of the measured size for long texts.
#include "core/formatted.h"

#include <cstdarg>
#include <cstdio>

namespace hevrit {

std::string formatted(const char* format, ...) {
    char small[256];
    va_list args;
    va_start(args, format);
    const int len = std::vsnprintf(small, sizeof small, format, args);
    va_end(args);
    if (len < 0) return {};
    const auto size = static_cast<std::size_t>(len);
    if (size < sizeof small) return std::string(small, size);
    std::string big(size + 1, '\0');
    va_start(args, format);
    std::vsnprintf(big.data(), big.size(), format, args);
    va_end(args);
    big.resize(size);
    return big;
}

}  // namespace hevrit
