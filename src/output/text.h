// Number text for the two text formats, exactly as printf's "%lu " and
// "%1.5f " write it, but fast enough for tens of millions of samples: no
// printf call, no locale, straight into the caller's buffer.
#pragma once

#include <cstdint>

namespace hevrit {

// Room a caller must leave for one call of either function.
inline constexpr int max_number_text = 64;

// Writes v in decimal followed by one blank, as "%lu " does. Returns the end
// of the text.
char* put_unsigned_text(char* out, std::uint64_t v);

// Writes v widened to double with five decimals followed by one blank, as
// "%1.5f " does (correct rounding, ties to even, "-0.00000" for negative
// values that round to zero, "inf" and "nan" spelled as printf spells them).
// Returns the end of the text.
char* put_fixed5_text(char* out, float v);

}  // namespace hevrit
