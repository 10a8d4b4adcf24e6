// Allocation of the field mesh.
#include "synthesis/mesh.h"

#include <sys/mman.h>

#include <cinttypes>
#include <cstddef>
#include <limits>

#include "core/formatted.h"

namespace hevrit {

namespace {

// a * b in 64 bits, false on overflow.
bool mul_u64(std::uint64_t a, std::uint64_t b, std::uint64_t& out) {
    if (a != 0 && b > std::numeric_limits<std::uint64_t>::max() / a) return false;
    out = a * b;
    return true;
}

// A large mesh is walked along columns by the transform and touched first
// by several threads at once in the band fill: large pages cut the page
// faults, and the kernel's contention on them, by a factor of 512 and keep
// the column walks' address translations cached. Only a hint; without it
// the mesh works the same.
void ask_for_large_pages(void* p, std::size_t bytes) {
#ifdef MADV_HUGEPAGE
    constexpr std::uintptr_t page = 4096;
    constexpr std::size_t worth_it = std::size_t{8} << 20;
    if (bytes < worth_it) return;
    const auto from = (reinterpret_cast<std::uintptr_t>(p) + page - 1) & ~(page - 1);
    const auto to = (reinterpret_cast<std::uintptr_t>(p) + bytes) & ~(page - 1);
    if (to > from) madvise(reinterpret_cast<void*>(from), to - from, MADV_HUGEPAGE);
#else
    (void)p;
    (void)bytes;
#endif
}

}  // namespace

std::uint64_t mesh_printed_bytes(int n) {
    const auto un = static_cast<std::uint64_t>(static_cast<std::uint32_t>(n));
    return (un * un + 1) * 8;
}

error mesh_allocation_failure(int n) {
    return error(stream::err,
                 formatted("Cannot allocate %d x %d result array (%" PRIu64 " bytes).\n", n, n,
                           mesh_printed_bytes(n)),
                 error_kind::out_of_memory);
}

std::string mesh_allocation_note(int n) {
    return formatted("Success allocating %d x %d result array (%" PRIu64 " bytes).\n", n, n,
                     mesh_printed_bytes(n));
}

bool mesh_block_bytes(int n, std::uint64_t& bytes) {
    if (n < 1) return false;
    std::uint64_t floats = 0;
    return mul_u64(static_cast<std::uint64_t>(n), field_mesh::spectrum_row_floats(n), floats) &&
           mul_u64(floats, 4, bytes);
}

bool field_mesh::allocate(int n) {
    release();
    std::uint64_t bytes = 0;
    // No object may be larger than the largest pointer difference: a block
    // past it is refused here rather than handed to the allocator.
    if (!mesh_block_bytes(n, bytes) ||
        bytes > static_cast<std::uint64_t>(std::numeric_limits<std::ptrdiff_t>::max()))
        return false;
    // calloc hands back zeroed memory, from fresh pages for a large mesh, so
    // the samples need no pass of their own.
    void* p = std::calloc(static_cast<std::size_t>(bytes / 4), 4);
    if (!p) return false;
    block_.reset(static_cast<float*>(p));
    n_ = n;
    ask_for_large_pages(p, static_cast<std::size_t>(bytes));
    return true;
}

}  // namespace hevrit
