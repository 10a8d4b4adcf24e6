// printf-style text into a string, for messages that quote numbers with the
// exact digits printf gives them.
#pragma once

#include <string>

namespace hevrit {

[[gnu::format(printf, 1, 2)]] std::string formatted(const char* format, ...);

}  // namespace hevrit
