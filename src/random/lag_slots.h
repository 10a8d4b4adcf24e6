// Where the lag table's values sit: the generator writes slot i97 and steps
// its indices down from 97 to 1 and round again.
#pragma once

#include <cstdint>

namespace hevrit {

// The slot k steps of the indices below slot i (in 1..97).
inline int slot_below(int i, std::uint64_t k) {
    const auto back = static_cast<int>(k % 97);
    return (i - 1 - back + 97) % 97 + 1;
}

}  // namespace hevrit
