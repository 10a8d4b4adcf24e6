// Times the save step alone for every output type on a real field: the
// field is generated once per size (seed 1, default settings), then saved
// several times per type; the median wall time is printed.
//
//   cmake -S . -B build-bench -DHEVRIT_BENCH=ON && cmake --build build-bench --target save_bench
//   build-bench/save_bench [N ...] [-runs R] [-dir FOLDER]
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "bench_support.h"
#include "output/formats.h"
#include "output/save.h"

int main(int argc, char** argv) {
    std::vector<int> sizes;
    int runs = 3;
    std::filesystem::path dir = std::filesystem::temp_directory_path();
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "-runs") && i + 1 < argc)
            runs = std::atoi(argv[++i]);
        else if (!std::strcmp(argv[i], "-dir") && i + 1 < argc)
            dir = argv[++i];
        else
            sizes.push_back(std::atoi(argv[i]));
    }
    if (sizes.empty()) sizes = {1024, 2048, 4096};

    std::printf("%6s %5s %9s %10s\n", "N", "type", "seconds", "MiB");
    for (int n : sizes) {
        field_mesh mesh;
        const generated g = make_bench_field(mesh, n);
        for (const format_info& format : formats) {
            const std::filesystem::path path = dir / (std::string("save_bench.") + format.word);
            settings s = bench_settings(n);
            s.format = format.code;
            s.name = path.string();
            std::vector<double> times;
            for (int r = 0; r < runs; ++r) {
                const auto t0 = std::chrono::steady_clock::now();
                silent_sink quiet;
                if (status st = save_field(mesh, s, g, quiet)) {
                    std::fputs(st->text().c_str(), stderr);
                    return 1;
                }
                times.push_back(seconds_since(t0));
            }
            std::sort(times.begin(), times.end());
            const double mib = static_cast<double>(std::filesystem::file_size(path)) / 1048576.0;
            std::printf("%6d %5s %9.3f %10.1f\n", n, format.word, times[times.size() / 2], mib);
            std::fflush(stdout);
            std::filesystem::remove(path);
        }
    }
    return 0;
}
