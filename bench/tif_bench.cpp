// Times the TIFF writer with each candidate layout (compression, predictor,
// deflate level, strip size) on a real field: the field is generated once
// per size (seed 1, default settings), then written several times per
// layout; the median wall time and the file size are printed. The writer's
// own choice is marked with *.
//
//   cmake -S . -B build-bench -DHEVRIT_BENCH=ON && cmake --build build-bench --target tif_bench
//   build-bench/tif_bench [N ...] [-runs R] [-dir FOLDER]
#include <fcntl.h>
#include <tiffio.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "bench_support.h"
#include "output/output_file.h"
#include "output/tif_writer.h"

namespace {

struct candidate {
    const char* label;
    tif_layout layout;
};

constexpr std::size_t kib = 1024;

const candidate candidates[] = {
    {"none, 256K strips", {COMPRESSION_NONE, PREDICTOR_NONE, 0, 256 * kib}},
    {"deflate 1, 256K", {COMPRESSION_ADOBE_DEFLATE, PREDICTOR_NONE, 1, 256 * kib}},
    {"deflate 6, 256K", {COMPRESSION_ADOBE_DEFLATE, PREDICTOR_NONE, 6, 256 * kib}},
    {"deflate 1 + fp predictor, 256K",
     {COMPRESSION_ADOBE_DEFLATE, PREDICTOR_FLOATINGPOINT, 1, 256 * kib}},
    {"deflate 3 + fp predictor, 256K",
     {COMPRESSION_ADOBE_DEFLATE, PREDICTOR_FLOATINGPOINT, 3, 256 * kib}},
    {"deflate 6 + fp predictor, 256K",
     {COMPRESSION_ADOBE_DEFLATE, PREDICTOR_FLOATINGPOINT, 6, 256 * kib}},
    {"deflate 9 + fp predictor, 256K",
     {COMPRESSION_ADOBE_DEFLATE, PREDICTOR_FLOATINGPOINT, 9, 256 * kib}},
    {"deflate 1 + fp predictor, 1 line",
     {COMPRESSION_ADOBE_DEFLATE, PREDICTOR_FLOATINGPOINT, 1, 0}},
    {"deflate 1 + fp predictor, 64K",
     {COMPRESSION_ADOBE_DEFLATE, PREDICTOR_FLOATINGPOINT, 1, 64 * kib}},
    {"deflate 1 + fp predictor, 1M",
     {COMPRESSION_ADOBE_DEFLATE, PREDICTOR_FLOATINGPOINT, 1, 1024 * kib}},
    {"deflate 1 + fp predictor, 4M",
     {COMPRESSION_ADOBE_DEFLATE, PREDICTOR_FLOATINGPOINT, 1, 4096 * kib}},
};

bool same_layout(const tif_layout& a, const tif_layout& b) {
    return a.compression == b.compression && a.predictor == b.predictor &&
           a.deflate_level == b.deflate_level && a.strip_bytes == b.strip_bytes;
}

// Writes the field as the save loop does (line i is mesh line i), returns
// false when anything failed.
bool write_field(const field_mesh& mesh, int n, const std::string& name, const tif_layout& layout) {
    auto f = output_file::open(name);
    if (!f) return false;
    silent_sink quiet;
    const settings plain;
    std::unique_ptr<row_writer> w = open_tif_output_with(
        *f, library_file{plain, static_cast<unsigned>(n)}, name, quiet, layout);
    if (!w) return false;
    const auto un = static_cast<std::size_t>(n);
    std::vector<float> line(un);
    for (std::size_t i = 0; i < un; ++i) {
        for (std::size_t j = 0; j < un; ++j) line[j] = mesh.height(j * un + i);
        if (!w->write_row(line)) return false;
    }
    return w->close() && f->commit();
}

}  // namespace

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
    if (sizes.empty()) sizes = {4096};

    std::printf("%6s %-34s %9s %9s\n", "N", "layout", "seconds", "MiB");
    for (int n : sizes) {
        field_mesh mesh;
        make_bench_field(mesh, n);
        const std::string path = (dir / "tif_bench.tif").string();
        for (const candidate& c : candidates) {
            std::vector<double> times;
            for (int r = 0; r < runs; ++r) {
                const auto t0 = std::chrono::steady_clock::now();
                if (!write_field(mesh, n, path, c.layout)) {
                    std::fprintf(stderr, "writing %s failed\n", c.label);
                    return 1;
                }
                times.push_back(seconds_since(t0));
            }
            std::sort(times.begin(), times.end());
            const double mib = static_cast<double>(std::filesystem::file_size(path)) / 1048576.0;
            std::printf("%6d %-34s %9.3f %9.2f%s\n", n, c.label, times[times.size() / 2], mib,
                        same_layout(c.layout, tif_chosen_layout) ? " *" : "");
            std::fflush(stdout);
        }
        std::filesystem::remove(path);
    }
    return 0;
}
