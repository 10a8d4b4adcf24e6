// Tiles: every tile of every layout holds exactly its window of the written
// field (the -edge field where it wraps), so neighbours share their border
// samples; the names and sides each engine expects; georeferenced tiles side
// by side on the map; the layouts that cannot be cut, refused.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "decoders.h"
#include "output/formats.h"
#include "test_support.h"

namespace {

// The field's values line after line, from a MAT file of the same run.
picture field_of(const std::vector<std::string>& options, bool edge) {
    // The folder lives only as long as this call, so the file is read and decoded in the return
    // expression, before the folder is removed.
    scratch_dir dir;
    std::vector<std::string> args = options;
    args.insert(args.end(), {"-type", "mat", "-name", "f.mat"});
    // A wrapping mesh of 63 gives 64 samples a side with -edge, the last line and position
    // repeating the first. That is the field the tiles are cut from.
    if (edge) args.push_back("-edge");
    const run_result r = run_hevrit(args, dir.path());
    // An ASSERT needs a function returning void, so a failed run is only recorded here; the caller
    // stops on the picture's error text.
    EXPECT_EQ(r.status, 0) << r.err;
    return read_mat(read_file(dir / "f.mat"));
}

// Any type other than png and r16 is read as MAT, so a case of a new type needs its reader here.
picture read_tile(const std::string& type, const std::filesystem::path& path) {
    if (type == "png") return read_png(path);
    if (type == "r16") return read_r16(read_file(path));
    return read_mat(read_file(path));
}

}  // namespace

// Each case runs the program twice with the same options, seed included: once for the whole field
// and once for the tiles, then compares them sample by sample.
TEST(Tiles, EveryTileIsItsWindowOfTheField) {
    struct tile_case {
        std::vector<std::string> options;  // the field
        std::string layout;                // the -tiles arguments
        std::string type;
        // Tiles a side and samples a tile's side. Neighbours share a line, so the field has count
        // * (side - 1) + 1 samples a side: 3 * 21 + 1 = 64 for mesh 63 with its edge.
        int count, side;
        // wraps chooses the -edge field as reference; south_first turns round both the row number
        // in the name and the order of lines inside a tile.
        bool wraps, south_first;
        std::string name_form;  // printf form of a tile's name from i and j
    };
    const tile_case cases[] = {
        // An odd mesh in 3 x 3; the outer tiles wrap to the opposite border.
        {{"-mesh", "63", "-seed", "4"}, "3", "mat", 3, 22, true, false, "t_x%d_y%d.mat"},
        {{"-mesh", "126", "-seed", "5", "-peak", "0.3", "0.8"},
         "unreal 2",
         "png",
         2,
         64,
         true,
         false,
         "t_x%d_y%d.png"},
        {{"-mesh", "64", "-seed", "6", "-craters"},
         "unity 2",
         "r16",
         2,
         33,
         true,
         true,
         "t_X%d_Z%d.r16"},
        // Craters that stop at the border: no wrap, the N samples cut.
        {{"-mesh", "61", "-seed", "7", "-craters", "-wrapoff"},
         "4",
         "png",
         4,
         16,
         false,
         false,
         "t_x%d_y%d.png"},
    };
    for (const tile_case& c : cases) {
        SCOPED_TRACE(c.layout + " " + c.type);
        const picture field = field_of(c.options, c.wraps);
        ASSERT_EQ(field.error, "");
        scratch_dir dir;
        std::vector<std::string> args = c.options;
        args.insert(args.end(), {"-type", c.type, "-name", "t." + c.type, "-tiles"});
        // Splits the layout at spaces, as "unreal 2" must reach the program as two arguments.
        // Without a further space next becomes the size, so at passes the end and the loop stops.
        for (std::size_t at = 0, next; at < c.layout.size(); at = next + 1) {
            next = c.layout.find(' ', at);
            if (next == std::string::npos) next = c.layout.size();
            args.push_back(c.layout.substr(at, next - at));
        }
        const run_result r = run_hevrit(args, dir.path());
        ASSERT_EQ(r.status, 0) << r.out << r.err;
        EXPECT_NE(r.out.find("files written\n"), std::string::npos);
        // The folder holds the tiles alone: the name given with -name, such as t.mat, must not
        // appear as a file of its own.
        EXPECT_EQ(names_in(dir.path()).size(), static_cast<std::size_t>(c.count * c.count));
        const int t = c.side;
        for (int j = 0; j < c.count; ++j)
            for (int i = 0; i < c.count; ++i) {
                // Unity counts Z north from the southern row.
                char name[64];
                // i fills the first %d and the row the second. With two rows counted from the
                // south, the top row j = 0 is named Z1 and j = 1 is Z0.
                std::snprintf(name, sizeof name, c.name_form.c_str(), i,
                              c.south_first ? c.count - 1 - j : j);
                SCOPED_TRACE(name);
                const picture p = read_tile(c.type, dir / name);
                ASSERT_EQ(p.error, "");
                // The sides are settled before the loops, because k below indexes the decoded
                // samples by t.
                ASSERT_EQ(p.width, t);
                ASSERT_EQ(p.height, t);
                int wrong = 0;
                for (int y = 0; y < t; ++y)
                    for (int x = 0; x < t; ++x) {
                        const int line = j * (t - 1) + (c.south_first ? t - 1 - y : y);
                        const int position = i * (t - 1) + x;
                        const double v =
                            field.values[static_cast<std::size_t>(line * field.width + position)];
                        const auto k = static_cast<std::size_t>(y * t + x);
                        // MAT tiles carry the values themselves and must match exactly; the other
                        // types carry integer codes, compared with the code the program's own
                        // sample_code gives the field's value.
                        const double got = c.type == "mat" ? p.values[k] : p.codes[k];
                        const double want =
                            c.type == "mat" ? v : hevrit::sample_code(static_cast<float>(v));
                        // Counts each mismatch but describes only the first three, so a shifted
                        // tile does not flood the log.
                        if (got != want && ++wrong < 4)
                            ADD_FAILURE() << "line " << y << " position " << x;
                    }
                EXPECT_EQ(wrong, 0);
            }
    }
}

// With 10 map units a sample, one tile on is 16 * 10 = 160: the origin's x grows to 500160 with i,
// and its y falls to 5499840 with j.
TEST(Tiles, GeoreferencedTilesLieSideBySide) {
    scratch_dir dir;
    const run_result r = run_hevrit({"-m", "32", "-s", "2", "-t", "tif", "-tiles", "2", "-geo",
                                     "32633", "500000", "5500000", "10", "-n", "g.tif"},
                                    dir.path());
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    // Tiles of 17 samples: the next tile starts 16 samples on.
    const struct {
        const char* name;
        const char* origin;
    } cases[] = {
        {"g_x0_y0.tif", "Origin = (500000.000000000000000,5500000.000000000000000)"},
        {"g_x1_y0.tif", "Origin = (500160.000000000000000,5500000.000000000000000)"},
        {"g_x1_y1.tif", "Origin = (500160.000000000000000,5499840.000000000000000)"},
    };
    for (const auto& c : cases) {
        const run_result info = run_command({"gdalinfo", (dir / c.name).string()});
        ASSERT_EQ(info.status, 0) << info.err;
        EXPECT_NE(info.out.find(c.origin), std::string::npos) << c.name << "\n" << info.out;
        EXPECT_NE(info.out.find("Size is 17, 17"), std::string::npos);
    }
}

// A refusal must exit with 1, print exactly the expected text on standard output and leave the
// folder empty. A layout can fail by not dividing (1024 into 3) or by dividing into a size the
// engine lacks (100 into 2 gives 51).
TEST(Tiles, ImpossibleLayoutsWriteNothing) {
    const struct {
        std::vector<std::string> options;
        std::string says;
    } cases[] = {
        {{"-m", "16384", "-t", "png", "-tiles", "unreal", "4"},
         "-tiles unreal 4: tiles of 4097 samples are no Unreal landscape size (sections of 63, "
         "127 or 255 quads); meshes that fit: 16320 (tiles of 4081) or 17272 (tiles of 4319)\n"},
        {{"-m", "1024", "-t", "r16", "-tiles", "unity", "3"},
         "-tiles unity 3: 1025 samples (mesh 1024, with the shared edge) do not split into 3 "
         "tiles sharing their edges; meshes that fit: 768 (tiles of 257) or 1536 (tiles of 513)\n"},
        {{"-m", "100", "-t", "r16", "-tiles", "unity", "2"},
         "-tiles unity 2: tiles of 51 samples are no Unity terrain size (2^n + 1, 33 to 4097); "
         "meshes that fit: 64 (tiles of 33) or 128 (tiles of 65)\n"},
        {{"-m", "64", "-tiles", "unity", "2"},
         "-tiles unity 2: Unity imports RAW16 tiles; add "
         "-type r16\n"},
        {{"-m", "126", "-t", "tif", "-tiles", "unreal", "2"},
         "-tiles unreal 2: Unreal imports 16-bit PNG or RAW16 tiles; add -type png or -type "
         "r16\n"},
        {{"-m", "64", "-tiles", "0"}, "-tiles 0: the count of tiles a side must be 1 to 256\n"},
        {{"-m", "4", "-tiles", "5"},
         "-tiles 5: 5 samples (mesh 4, with the shared edge) do not split into 5 tiles sharing "
         "their edges; meshes that fit: 5 (tiles of 2)\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.says);
        scratch_dir dir;
        std::vector<std::string> args = {"-s", "1", "-n", "f"};
        args.insert(args.end(), c.options.begin(), c.options.end());
        const run_result r = run_hevrit(args, dir.path());
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, c.says);
        EXPECT_TRUE(names_in(dir.path()).empty());
    }
}

// A PGM tile's comment block keeps the mesh that made the field and says
// which part of the tiled field the tile is; its size line is the tile's.
TEST(Tiles, PgmHeadersSayWhichTileTheyAre) {
    const struct {
        const char* type;
        const char* name;
        // The tile's first line and position in the whole field: its row and column times 16, as
        // tiles of 17 share a border.
        const char* place;
    } cases[] = {
        {"pgm", "f_x1_y0.pgm", "# -tiles 2: line 0 position 16 \n"},
        {"pg8", "f_x1_y1.pgm", "# -tiles 2: line 16 position 16 \n"},
        {"pg8", "f_x0_y1.pgm", "# -tiles 2: line 16 position 0 \n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        scratch_dir dir;
        const run_result r = run_hevrit(
            {"-m", "32", "-s", "3", "-t", c.type, "-n", "f.pgm", "-tiles", "2"}, dir.path());
        ASSERT_EQ(r.status, 0) << r.out << r.err;
        const std::string file = read_file(dir / c.name);
        // Keeps the text before the maximum value, 255 or else 65535, so the searches below do not
        // run into the samples. The cut also drops the newline before that value, which is why "17
        // 17" is sought without one after it.
        const std::string header =
            file.substr(0, file.find("\n255\n") == std::string::npos ? file.find("\n65535\n")
                                                                     : file.find("\n255\n"));
        EXPECT_NE(header.find(std::string("# from hevrit: -name ") + c.name), std::string::npos)
            << header;
        EXPECT_NE(header.find(" -mesh 32 \n"), std::string::npos) << header;
        EXPECT_NE(header.find(c.place), std::string::npos) << header;
        EXPECT_NE(header.find("\n17 17"), std::string::npos) << header;
    }
}
