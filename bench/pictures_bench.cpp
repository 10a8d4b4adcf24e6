// The cost of the preview and the normal map beside the heightfield's own
// save: a field of mesh size n (default 4096) is made once, then saved as the
// chosen type (default tga) and written as both pictures, each timed over
// several rounds on every core (or -threads t). The pictures are left in the
// working folder for a look.
//
//   pictures_bench [n] [rounds] [type] [threads]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "bench_support.h"
#include "output/formats.h"
#include "output/picture_file.h"
#include "output/save.h"

int main(int argc, char** argv) {
    const int n = argc > 1 ? std::atoi(argv[1]) : 4096;
    const int rounds = argc > 2 ? std::atoi(argv[2]) : 5;
    const char* type = argc > 3 ? argv[3] : "tga";
    field_mesh mesh;
    const auto t_gen = std::chrono::steady_clock::now();
    const generated g = make_bench_field(mesh, n);
    const double generate_s = seconds_since(t_gen);
    settings s = bench_settings(n);
    for (const format_info& f : formats)
        if (strcasecmp(f.word, type) == 0) s.format = f.code;
    s.name = std::string("bench-field.") + type;
    worker_pool pool(argc > 4 ? std::atoi(argv[4]) : 0);

    const block_runner run = pool_runner(pool);
    const mesh_lines gather(mesh, n, 0, 0, n);
    picture_settings preview;
    preview.kind = picture_kind::preview;
    preview.period = preview.side = n;
    preview.relief = default_relief(n);
    picture_settings normals = preview;
    normals.kind = picture_kind::normals;
    const picture_plan preview_plan(preview);
    const picture_plan normals_plan(normals);

    double best_save = 1e9, best_preview = 1e9, best_normals = 1e9;
    for (int r = 0; r < rounds; ++r) {
        auto t0 = std::chrono::steady_clock::now();
        silent_sink quiet;
        if (save_field(mesh, s, g, quiet)) return 1;
        best_save = std::min(best_save, seconds_since(t0));
        t0 = std::chrono::steady_clock::now();
        if (!write_picture(preview_plan, "bench-preview.png", gather, run).ok()) return 1;
        best_preview = std::min(best_preview, seconds_since(t0));
        t0 = std::chrono::steady_clock::now();
        if (!write_picture(normals_plan, "bench-normals.png", gather, run).ok()) return 1;
        best_normals = std::min(best_normals, seconds_since(t0));
    }
    std::printf("mesh %d, %d threads, best of %d\n", n, pool.size(), rounds);
    std::printf("  generate      %.3f s (once)\n", generate_s);
    std::printf("  save (%s)    %.3f s\n", type, best_save);
    std::printf("  preview       %.3f s\n", best_preview);
    std::printf("  normal map    %.3f s\n", best_normals);
    std::printf("  pictures / (generate + save) = %.2f\n",
                (best_preview + best_normals) / (generate_s + best_save));
    return 0;
}
