// -pyramid: the levels' file names, each level the same bytes as the -world
// run of its size (from hevrit-mpi too), and the pyramids refused.
#include "hevrit/pyramid.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "mpi_support.h"
#include "test_support.h"

using namespace hevrit;

namespace {

// Level 0 keeps the name as given. Other levels put _lod and the number before the last extension,
// or at the end if there is none. A dot in a folder name or at the start of a file name does not
// begin an extension.
TEST(Pyramid, LevelNames) {
    const struct {
        const char* name;
        int level;
        const char* want;
    } cases[] = {
        {"terrain.png", 0, "terrain.png"},        {"terrain.png", 1, "terrain_lod1.png"},
        {"terrain.png", 12, "terrain_lod12.png"}, {"terrain", 2, "terrain_lod2"},
        {"a.b/terrain", 1, "a.b/terrain_lod1"},   {"dir/.hidden", 1, "dir/.hidden_lod1"},
        {"x.tar.gz", 1, "x.tar_lod1.gz"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(pyramid_level_name(c.name, c.level), c.want) << c.name << " " << c.level;
}

// The file of a run of hevrit with args in a fresh folder.
std::string file_of(const std::vector<std::string>& args, const std::string& name) {
    // The folder lasts only as long as this call, so the file's bytes are returned and not its
    // path. A failed run is recorded without stopping, since a function that returns a value can't
    // use ASSERT.
    scratch_dir dir;
    run_result r = run_hevrit(args, dir.path());
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    return read_file(dir / name);
}

// Makes three levels in one run, then makes each size again as a separate -world run and compares
// the bytes. The levels are thus defined as runs of their own size, not as shrunken copies of the
// largest.
TEST(Pyramid, EachLevelIsTheWorldRunOfItsSize) {
    scratch_dir dir;
    run_result r = run_hevrit({"-mesh", "96", "-seed", "8", "-pyramid", "3", "-type", "pgm",
                               "-adim", "2.5", "0.4", "-dim", "2.2"},
                              dir.path());
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(names_in(dir.path()),
              (std::vector<std::string>{"output.pgm", "output_lod1.pgm", "output_lod2.pgm"}));
    // Each side is half the one before: 96, 48, 24. The two arrays go together by level number.
    const char* sides[] = {"96", "48", "24"};
    const char* names[] = {"output.pgm", "output_lod1.pgm", "output_lod2.pgm"};
    // The PGM header names the file, so each run writes under the level's name.
    for (int l = 0; l < 3; ++l)
        EXPECT_TRUE(read_file(dir / names[l]) ==
                    file_of({"-mesh", sides[l], "-seed", "8", "-world", "-type", "pgm", "-adim",
                             "2.5", "0.4", "-dim", "2.2", "-name", names[l]},
                            names[l]))
            << "level " << l;
    // Each level says what it makes, as a run of its own does.
    EXPECT_NE(r.out.find("-mesh 48 -name output_lod1.pgm"), std::string::npos) << r.out;
}

// Turns on every kind of extra output, so that a level overwriting another level's file would show
// as a missing name. Masks are named by a prefix, so their level mark follows the prefix, as in
// m-lod1_slope.png, instead of ending the name.
TEST(Pyramid, EveryFileOfALevelHasANameOfItsOwn) {
    scratch_dir dir;
    run_result r = run_hevrit({"-mesh", "32", "-seed", "2", "-pyramid", "2", "-preview", "p.png",
                               "-normals", "n.png", "-masks", "m-", "-layers", "slope"},
                              dir.path());
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(names_in(dir.path()),
              (std::vector<std::string>{"m-lod1_slope.png", "m-slope.png", "n.png", "n_lod1.png",
                                        "output.tga", "output_lod1.tga", "p.png", "p_lod1.png"}));
}

// With no -seed given, the run has to choose one and use it for all levels. The test reads the
// seed from the console and repeats level 1 with it.
TEST(Pyramid, WithoutASeedEveryLevelTakesTheFirstOnes) {
    scratch_dir dir;
    run_result r =
        run_hevrit({"-mesh", "32", "-pyramid", "2", "-name", "t.tif", "-type", "tif"}, dir.path());
    ASSERT_EQ(r.status, 0) << r.err;
    const std::size_t at = r.out.find("-seed ");
    ASSERT_NE(at, std::string::npos);
    const std::string seed_line = r.out.substr(at, r.out.find('\n', at) - at);
    // Searching from one character past the first match finds a second, separate line with the
    // same seed, the one that level 1 prints.
    EXPECT_NE(r.out.find(seed_line, at + 1), std::string::npos) << r.out;
    // Skips the six characters of "-seed " and keeps the number.
    const std::string seed = seed_line.substr(6);
    // Level 1 of a 32 mesh has side 16. The comparison run writes under another name, which is
    // fine because the TIFF bytes don't depend on it.
    EXPECT_TRUE(read_file(dir / "t_lod1.tif") ==
                file_of({"-mesh", "16", "-seed", seed, "-world", "-type", "tif", "-name", "t.tif"},
                        "t.tif"));
}

// A 96 mesh halves to 48, 24, 12, 6 and 3, six levels in all, and 3 can't be halved evenly for a
// seventh. A 4 mesh gives 4 and 2, and its third level would be 1, below the smallest side of 2.
// Zero levels has a message of its own.
TEST(Pyramid, RefusedWithAMessageAndNoFile) {
    const struct {
        std::vector<std::string> args;
        std::string message;
    } cases[] = {
        {{"-mesh", "96", "-pyramid", "7"},
         "-pyramid: a mesh of 96 does not halve evenly into 7 levels of 2 or more\n"},
        {{"-mesh", "4", "-pyramid", "3"},
         "-pyramid: a mesh of 4 does not halve evenly into 3 levels of 2 or more\n"},
        {{"-mesh", "64", "-pyramid", "0"}, "-pyramid: the number of levels must be 1 or more\n"},
    };
    for (const auto& c : cases) {
        scratch_dir dir;
        run_result r = run_hevrit(c.args, dir.path());
        EXPECT_EQ(r.status, 1) << c.args[3];
        // Both streams are searched together, so the test does not fix which one carries the
        // message.
        EXPECT_NE((r.out + r.err).find(c.message), std::string::npos) << r.out << r.err;
        EXPECT_TRUE(names_in(dir.path()).empty());
    }
}

#ifdef HEVRIT_MPI_BINARY
// Writes the levels 64, 32 and 16 once with the plain program and once through MPI with 3, a
// number that divides none of these sides evenly.
TEST(Pyramid, HevritMpiWritesTheSameLevels) {
    scratch_dir one;
    scratch_dir many;
    const std::vector<std::string> args = {"-mesh", "64", "-seed", "3", "-pyramid", "3"};
    ASSERT_EQ(run_hevrit(args, one.path()).status, 0);
    run_result r = run_mpi(3, args, many.path());
    ASSERT_EQ(r.status, 0) << r.err;
    // Checked before the contents, since the loop below walks only the plain run's names and would
    // miss an extra file.
    ASSERT_EQ(names_in(many.path()), names_in(one.path()));
    for (const std::string& name : names_in(one.path()))
        EXPECT_TRUE(read_file(many / name) == read_file(one / name)) << name;
}
#endif

}  // namespace
