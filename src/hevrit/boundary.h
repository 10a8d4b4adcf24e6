// The boundary of the public calls: what a stage throws (memory that runs
// out where a stage cannot return an error, a fault) comes back as an
// error value, since the public header promises no exceptions.
#pragma once

#include <exception>
#include <new>

#include "core/error.h"
#include "core/formatted.h"

namespace hevrit {

template <class T, class Body>
T guarded(Body body) {
    try {
        return body();
    } catch (const std::bad_alloc&) {
        return error(stream::err, "Could not allocate memory.\n", error_kind::out_of_memory);
    } catch (const std::exception& e) {
        return error(stream::err, formatted("internal error: %s\n", e.what()),
                     error_kind::internal);
    }
}

}  // namespace hevrit
