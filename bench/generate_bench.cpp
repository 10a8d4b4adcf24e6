// The library call the Python package is measured against: generate_field
// of a mesh on one thread per core, timed alone, one line per call, so a
// script can interleave it with other runs.
//
//   generate_bench <mesh> <seed> <calls>
#include <cstdio>
#include <cstdlib>

#include "bench_support.h"
#include "hevrit/hevrit.h"

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: generate_bench <mesh> <seed> <calls>\n");
        return 2;
    }
    settings s;
    s.mesh_size = std::atoi(argv[1]);
    s.seed = std::atoi(argv[2]);
    const int calls = std::atoi(argv[3]);
    for (int c = 0; c < calls; ++c) {
        const auto start = std::chrono::steady_clock::now();
        result<field> f = generate_field(s);
        const double t = seconds_since(start);
        if (!f) {
            std::fputs(f.err().text().c_str(), stderr);
            return 1;
        }
        std::printf("%.4f\n", t);
    }
    return 0;
}
