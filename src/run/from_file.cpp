// The heightfield of -from, between the command line and the generation
// sequence.
#include "run/from_file.h"

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "input/read_field.h"
#include "run/fatal.h"

namespace {

// The widest field read: the widest a mesh index of the stages can reach.
constexpr int widest_field = 65536;

std::vector<float> loaded;

}  // namespace

int load_field_file(const std::string& name) {
    read_field_result r = read_field(name, widest_field);
    if (!r.ok) fatal_error(r.message.c_str());
    loaded = std::move(r.heights);
    return r.side;
}

void take_loaded_field(complex_mesh& mesh, int n) {
    const std::uint64_t printed = mesh_printed_bytes(n);
    if (!mesh.allocate(n)) {
        std::fprintf(stderr, "Cannot allocate %d x %d result array (%" PRIu64 " bytes).\n", n, n,
                     printed);
        std::exit(1);
    }
    std::printf("Success allocating %d x %d result array (%" PRIu64 " bytes).\n", n, n, printed);
    const auto un = static_cast<std::size_t>(n);
    for (std::size_t y = 0; y < un; ++y)
        for (std::size_t x = 0; x < un; ++x) mesh.re(x * un + y) = loaded[y * un + x];
    std::vector<float>().swap(loaded);
}
