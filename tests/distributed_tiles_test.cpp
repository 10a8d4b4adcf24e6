// Tiles from hevrit-mpi: every tile file, for every layout and 1 to 4
// processes, has hevrit's name and bytes and the run hevrit's console text,
// whether a slab boundary falls inside a tile or on the line two tiles
// share; a tile that cannot be written ends every process as hevrit ends.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "mpi_support.h"
#include "test_support.h"

#ifdef HEVRIT_MPI_BINARY

namespace {

// hevrit run after the same shell text as the processes of run_mpi.
run_result run_hevrit_after(const std::string& shell, const std::vector<std::string>& args,
                            const std::filesystem::path& cwd) {
    if (shell.empty()) return run_hevrit(args, cwd);
    std::vector<std::string> argv = {"bash", "-c", shell + "; exec \"$@\"", "bash", HEVRIT_BINARY};
    argv.insert(argv.end(), args.begin(), args.end());
    return run_command(argv, cwd);
}

std::vector<std::string> words(const std::string& text) {
    std::vector<std::string> out;
    for (std::size_t at = 0, next; at < text.size(); at = next + 1) {
        next = text.find(' ', at);
        if (next == std::string::npos) next = text.size();
        if (next > at) out.push_back(text.substr(at, next - at));
    }
    return out;
}

}  // namespace

TEST(DistributedTiles, SameFilesAsHevrit) {
    // Slabs hold blocks of lines starting at even numbers: at 64 on 2 and 4
    // processes their boundaries fall on lines tiles share (32), on 3 inside
    // tiles; the peak shift moves the tiles' lines across the slabs.
    const char* const cases[] = {
        "-m 126 -s 80 -t png -tiles unreal 2 -peak 0.3 0.8",
        "-m 64 -s 81 -craters -t r16 -tiles unity 2",
        "-m 128 -s 9 -t r16 -tiles unity 4 -peak 0.7 0.2",
        // The pictures follow the tiles, from the same lines.
        "-m 63 -s 4 -t pgm -tiles 3 -preview p.png -normals n.png",
        "-m 64 -s 5 -edge -t tga -tiles 4",
        // Craters that stop at the border: cut without wrap.
        "-m 61 -s 7 -craters -wrapoff -t oct -tiles 4",
        "-m 32 -s 2 -t tif -tiles 2 -geo 32633 500000 5500000 10",
        // Three lines on four processes: one holds none, another writes.
        "-m 3 -s 2 -t mat -tiles 3",
        // One tile: every line goes to its one writer.
        "-m 64 -s 3 -t pg8 -tiles 1",
    };
    for (const char* options : cases)
        for (int p = 1; p <= 4; ++p) {
            SCOPED_TRACE(std::string(options) + ", P = " + std::to_string(p));
            std::vector<std::string> args = words(options);
            args.insert(args.end(), {"-n", "f"});
            expect_same_run(p, args);
        }
}

// A tile that cannot be opened (its folder is missing, a folder has its
// name) or written (a file-size limit below a tile, the signal it raises
// ignored) ends the save on every process with hevrit's message and
// status, whichever process writes it; the tiles before it stay, as in
// hevrit, and nothing else.
TEST(DistributedTiles, FailuresEndAsInHevrit) {
    const struct {
        const char* what;
        std::vector<std::string> args;
        const char* folder;  // made beforehand under a tile's name
        std::string shell;   // run before the program
    } cases[] = {
        {"the folder of the tiles missing",
         {"-m", "32", "-s", "1", "-tiles", "2", "-n", "no/such/folder/f"},
         nullptr,
         ""},
        {"the last tile's name taken",
         {"-m", "32", "-s", "1", "-tiles", "2", "-n", "f"},
         "f_x1_y1",
         ""},
        {"the second tile's name taken",
         {"-m", "32", "-s", "1", "-t", "png", "-tiles", "2", "-n", "f.png"},
         "f_x1_y0.png",
         ""},
        // 64 KiB; a tile of 257 x 257 16-bit samples is more.
        {"every tile too large to write",
         {"-m", "512", "-s", "1", "-t", "r16", "-tiles", "2", "-n", "f.r16"},
         nullptr,
         "trap '' XFSZ; ulimit -f 64"},
    };
    for (const auto& c : cases)
        for (int p : {2, 3}) {
            SCOPED_TRACE(std::string(c.what) + ", P = " + std::to_string(p));
            scratch_dir one;
            scratch_dir many;
            if (c.folder) {
                std::filesystem::create_directory(one / c.folder);
                std::filesystem::create_directory(many / c.folder);
            }
            const run_result want = run_hevrit_after(c.shell, c.args, one.path());
            const run_result got = run_mpi(p, c.args, many.path(), {c.shell, !c.shell.empty()});
            EXPECT_EQ(want.status, 1);
            EXPECT_EQ(got.status, 1);
            EXPECT_EQ(got.out, want.out);
            // The launcher adds its own report of the failed job.
            EXPECT_NE(got.err.find(want.err), std::string::npos) << got.err;
            EXPECT_EQ(names_in(many.path()), names_in(one.path()));
        }
}

#endif
