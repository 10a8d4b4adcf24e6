// Look-up in the format table.
#include "output/formats.h"

#include <cstdlib>

const format_info& format_of(int code) {
    for (const format_info& f : formats)
        if (f.code == code) return f;
    std::abort();  // codes come only from the table itself
}
