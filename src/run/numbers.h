// The number readers of the command line. Each takes the leading number of
// the argument as scanf's "%d", "%lf" and "%f" do (leading white space
// skipped, trailing characters ignored), but refuses what scanf would
// silently turn into a wrapped integer or a value that is not finite.
#pragma once

namespace hevrit {

bool read_int(const char* s, int& out);

// Overflow gives an infinity and is refused with it; underflow gives a
// small finite value, which scanf gives too.
bool read_double(const char* s, double& out);

// strtof rounds once, straight to single precision, as "%f" does. Returns
// false with finite set when there is no number, and with finite cleared
// when the number overflows single precision or is not a number.
bool read_float(const char* s, float& out, bool& finite);
bool read_float(const char* s, float& out);

}  // namespace hevrit
