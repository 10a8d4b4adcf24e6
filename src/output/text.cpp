// Exact decimal text of samples without printf.
//
// "%1.5f" of a float: the float widened to double and multiplied by 100000
// is exact (a 24-bit significand times 3125 * 2^5 needs 36 bits), so
// rounding that product to an integer in the current rounding mode gives
// the same five decimals printf's correctly rounded conversion gives,
// including ties, which do occur (odd multiples of 1/64). Values beyond
// the fast range go through std::to_chars, whose precision form is defined
// to match printf.
#include "output/text.h"

#include <charconv>
#include <cmath>

namespace hevrit {

char* put_unsigned_text(char* out, std::uint64_t v) {
    char* end = std::to_chars(out, out + max_number_text, v).ptr;
    *end++ = ' ';
    return end;
}

char* put_fixed5_text(char* out, float v) {
    const double scaled = static_cast<double>(v) * 100000.0;
    // 2^53: below it the rounded product and its digits are exact integers.
    if (!std::signbit(v) && scaled < 9007199254740992.0) {
        const auto q = static_cast<std::uint64_t>(std::nearbyint(scaled));
        out = std::to_chars(out, out + max_number_text, q / 100000).ptr;
        *out = '.';
        std::uint64_t frac = q % 100000;
        for (int i = 5; i >= 1; --i) {
            out[i] = static_cast<char>('0' + frac % 10);
            frac /= 10;
        }
        out[6] = ' ';
        return out + 7;
    }
    // Negative, huge or not a number: rare, and printf's rules for them are
    // subtle, so the library's exact conversion takes over. A float's
    // largest value needs 39 digits plus the decimals, within the room.
    char* end = out;
    if (std::isnan(v)) {
        // printf writes the sign of a NaN too.
        if (std::signbit(v)) *end++ = '-';
        *end++ = 'n';
        *end++ = 'a';
        *end++ = 'n';
    } else {
        end = std::to_chars(out, out + max_number_text, static_cast<double>(v),
                            std::chars_format::fixed, 5)
                  .ptr;
    }
    *end++ = ' ';
    return end;
}

}  // namespace hevrit
