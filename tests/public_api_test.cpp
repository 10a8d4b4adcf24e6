// The library as an embedding program uses it, through the public header
// alone: the field it returns is the program's field, line after line; the
// files it writes are the program's files byte for byte; its errors are the
// program's messages; its progress text is the program's console text; and
// nothing depends on the thread count.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "hevrit/hevrit.h"
#include "test_support.h"

namespace {

// One set of settings spelled twice, once as command line options and once as a function on the
// library's settings. The test compares the two results byte for byte, so an option added to one
// spelling must be added to the other.
struct api_case {
    const char* what;
    std::vector<std::string> options;  // for the program
    void (*set)(hevrit::settings&);    // the same for the library
};

const api_case api_cases[] = {
    {"defaults at 64, TGA",
     {"-mesh", "64", "-seed", "3"},
     [](hevrit::settings& s) {
         s.mesh_size = 64;
         s.seed = 3;
     }},
    {"craters, peak and edge, PGM",
     {"-mesh", "65", "-seed", "11", "-craters", "-peak", "0.25", "0.75", "-edge", "-type", "pgm"},
     [](hevrit::settings& s) {
         s.mesh_size = 65;
         s.seed = 11;
         s.craters = true;
         // The first number is the place along a line and the second picks the line, the same
         // order as after -peak.
         s.peak = hevrit::peak_place{0.25f, 0.75f};
         s.edge = true;
         s.format = hevrit::file_format::pgm;
     }},
    {"bands, filter and limit, PNG",
     {"-mesh", "96", "-seed", "5", "-dim", "2.3", "-adim", "2.6", "0.4", "-lpfilter", "0.3", "2",
      "-limit", "-1", "1", "-power", "2", "-type", "png"},
     [](hevrit::settings& s) {
         s.mesh_size = 96;
         s.seed = 5;
         // Default settings already hold one band, which -dim changes in place. -adim adds a
         // further band, hence the push_back.
         s.bands[0].dimension = 2.3;
         s.bands.push_back(hevrit::band{2.6, 0.4});
         s.low_pass = hevrit::filter{0.3, 2.0};
         s.limit = hevrit::limits{-1.0, 1.0};
         s.power = 2.0;
         s.format = hevrit::file_format::png;
     }},
    {"erosion without wrap, float TIFF",
     {"-mesh", "48", "-seed", "2", "-erode", "-wrapoff", "-type", "tif"},
     [](hevrit::settings& s) {
         s.mesh_size = 48;
         s.seed = 2;
         // Assigning default-constructed options is what turns erosion on, matching a bare -erode
         // without values.
         s.erode = hevrit::erosion_options{};
         s.wrap = false;
         s.format = hevrit::file_format::tif;
     }},
};

// Runs the program and the library on the same settings in two separate folders, then compares the
// file and the console text. The library goes through generate_field and write_field, which
// together stand for one run of the program.
TEST(PublicApi, FilesAreTheProgramsFiles) {
    for (const api_case& c : api_cases) {
        SCOPED_TRACE(c.what);
        scratch_dir program_dir;
        std::vector<std::string> args = c.options;
        // The name has no extension, so the format has to come from -type or the default, not from
        // the name.
        args.insert(args.end(), {"-name", "f"});
        const run_result r = run_hevrit(args, program_dir.path());
        ASSERT_EQ(r.status, 0) << r.out << r.err;

        hevrit::settings s;
        c.set(s);
        scratch_dir library_dir;
        // The PGM header records the name: the same one, in another folder.
        s.name = "f";
        // The current folder belongs to the whole process. It is remembered here so that the
        // library can write to the bare name "f" in its own folder and the old folder can be
        // restored.
        const std::filesystem::path here = std::filesystem::current_path();
        std::filesystem::current_path(library_dir.path());
        std::string console;
        hevrit::run_options o;
        // The program's options give no thread count, so the bytes must agree whatever number it
        // picks for itself.
        o.threads = 3;
        o.progress = [&](hevrit::stream to, std::string_view text) {
            // Only text for the out stream is kept, because it is compared with the program's
            // standard output alone.
            if (to == hevrit::stream::out) console += text;
        };
        hevrit::result<hevrit::field> f = hevrit::generate_field(s, o);
        hevrit::status st;
        // A result tests true when it holds a value, a status when it holds an error. If
        // generation failed, st stays empty and the check on f below reports the cause.
        if (f) st = hevrit::write_field(*f, s, o);
        // This must come before the assertions: a failing ASSERT returns at once and would leave
        // the later tests running in the scratch folder.
        std::filesystem::current_path(here);
        ASSERT_TRUE(f.ok()) << f.err().text();
        ASSERT_FALSE(st) << st->text();
        // Comparing inside EXPECT_TRUE keeps a mismatch from printing whole binary files.
        EXPECT_TRUE(read_file(library_dir / "f") == read_file(program_dir / "f"));
        // The program's console after its settings echo (which ends in the
        // first line break of the seed line's line).
        EXPECT_EQ(console, r.out.substr(r.out.find("-seed ")));
    }
}

// Makes one field and checks both pictures and the console text of write_pictures against the
// program, then makes the second picture fail. The program run also uses shortened option names,
// such as -m for -mesh and -pr for -preview.
TEST(PublicApi, PicturesAreTheProgramsPictures) {
    scratch_dir program_dir;
    const run_result r =
        run_hevrit({"-m", "40", "-s", "6", "-peak", "0.25", "0.75", "-edge", "-water", "0.2",
                    "-green", "dx", "-relief", "7", "-pr", "p.png", "-no", "n.png"},
                   program_dir.path());
    ASSERT_EQ(r.status, 0) << r.err;
    scratch_dir library_dir;
    hevrit::settings s;
    s.mesh_size = 40;
    s.seed = 6;
    s.peak = hevrit::peak_place{0.25f, 0.75f};
    s.edge = true;
    s.water = 0.2;
    s.green_down = true;
    s.relief = 7.0;
    // The library gets full paths while the program got bare names, so equal bytes also show that
    // a picture does not depend on the name it is written under.
    s.preview_name = (library_dir / "p.png").string();
    s.normals_name = (library_dir / "n.png").string();
    std::string console;
    hevrit::run_options o;
    o.threads = 2;
    o.progress = [&](hevrit::stream, std::string_view text) { console += text; };
    const hevrit::result<hevrit::field> f = hevrit::generate_field(s, o);
    ASSERT_TRUE(f.ok()) << f.err().text();
    // generate_field reported its progress through the same callback. Dropping that text leaves
    // only what write_pictures says.
    console.clear();
    const hevrit::status st = hevrit::write_pictures(*f, s, o);
    ASSERT_FALSE(st) << st->text();
    EXPECT_EQ(console, "preview...file written\nnormal map...file written\n");
    for (const char* name : {"p.png", "n.png"}) {
        const std::string want = read_file(program_dir / name);
        // Without this check, two empty reads would count as equal pictures.
        EXPECT_FALSE(want.empty()) << name;
        EXPECT_TRUE(read_file(library_dir / name) == want) << name;
    }
    // The preview name stays writable, so the failure can only come from the normal map, as the
    // message must say.
    s.normals_name = (library_dir / "no" / "such" / "n.png").string();
    const hevrit::status failed = hevrit::write_pictures(*f, s, o);
    ASSERT_TRUE(failed);
    EXPECT_EQ(failed->text(), "Couldn't open normal map file: No such file or directory\n");
}

// Uses different fractions for line and position, so that swapping the two would show up in the
// reported peak, in at() and in the comparison with the MAT file.
TEST(PublicApi, FieldIsLaidOutLineAfterLineWithThePeakWhereAsked) {
    hevrit::settings s;
    s.mesh_size = 80;
    s.seed = 9;
    s.peak = hevrit::peak_place{0.25f, 0.75f};
    const hevrit::result<hevrit::field> f = hevrit::generate_field(s);
    ASSERT_TRUE(f.ok());
    ASSERT_EQ(f->side, 80);
    ASSERT_EQ(f->samples.size(), 80u * 80u);
    EXPECT_EQ(f->seed, 9);
    // Line trunc(80 * 0.75), position trunc(80 * 0.25).
    EXPECT_EQ(f->peak_line, 60);
    EXPECT_EQ(f->peak_position, 20);
    // at() takes the line first and the position second. With lines of 80 samples laid end to end,
    // this is sample 60 * 80 + 20 = 4820.
    EXPECT_EQ(f->at(60, 20), 1.0f);
    EXPECT_EQ(*std::max_element(f->samples.begin(), f->samples.end()), 1.0f);
    EXPECT_EQ(*std::min_element(f->samples.begin(), f->samples.end()), 0.0f);
    // Exactly one sample reaches 1, so the maximum found above is the peak itself and not a tie
    // somewhere else.
    EXPECT_EQ(std::count(f->samples.begin(), f->samples.end(), 1.0f), 1);

    // The same as the program's MAT file, whose matrix rows are the lines.
    scratch_dir dir;
    const run_result r = run_hevrit(
        {"-mesh", "80", "-seed", "9", "-peak", "0.25", "0.75", "-type", "mat", "-name", "f.mat"},
        dir.path());
    ASSERT_EQ(r.status, 0);
    const std::string mat = read_file(dir / "f.mat");
    // The samples follow 25 leading bytes, four bytes for each: 25 + 4 * 6400 = 25625.
    ASSERT_EQ(mat.size(), 25u + 4u * 80u * 80u);
    std::vector<float> rows(80u * 80u);
    // Byte 25 is not aligned for a float, so the samples are copied out instead of being read
    // through a cast pointer.
    std::memcpy(rows.data(), mat.data() + 25, rows.size() * sizeof(float));
    EXPECT_TRUE(rows == f->samples);
}

TEST(PublicApi, PrintsNothingOfItsOwn) {
    scratch_dir dir;
    hevrit::settings s;
    s.mesh_size = 32;
    s.craters = true;  // and a seed from the clock
    s.format = hevrit::file_format::pgm;
    s.name = (dir / "f.pgm").string();
    // From here until the captured text is fetched, nothing may be asserted fatally: an early
    // return would leave the output captured for later tests.
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    const hevrit::result<hevrit::field> f = hevrit::generate_field(s);
    const hevrit::status st = f ? hevrit::write_field(*f, s) : hevrit::status{};
    hevrit::settings bad = s;
    // A refused call belongs in the captured stretch too, since an error must come back as a value
    // and not be printed.
    bad.power = -1.0;
    const bool refused = !hevrit::generate_field(bad).ok();
    // Text still waiting in the stdio buffer has to reach the capture before it is read, or stray
    // output could go unnoticed.
    std::fflush(stdout);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    // The results are checked only after the capture has ended, so that a failure's own message
    // reaches the console.
    ASSERT_TRUE(f.ok());
    EXPECT_FALSE(st);
    EXPECT_TRUE(refused);
    EXPECT_FALSE(read_file(dir / "f.pgm").empty());
}

TEST(PublicApi, SameSamplesForEveryThreadCount) {
    hevrit::settings s;
    s.mesh_size = 200;
    s.seed = 4;
    s.craters = true;
    s.crater_size = 3.0;
    hevrit::run_options one;
    one.threads = 1;
    const hevrit::result<hevrit::field> a = hevrit::generate_field(s, one);
    ASSERT_TRUE(a.ok());
    // Two divides the 200 lines evenly and seven does not (28 each, 4 left over), so uneven shares
    // are tried as well.
    for (int threads : {2, 7}) {
        hevrit::run_options many;
        many.threads = threads;
        const hevrit::result<hevrit::field> b = hevrit::generate_field(s, many);
        ASSERT_TRUE(b.ok());
        // The floats are compared exactly; even a difference in rounding between thread counts
        // would fail.
        EXPECT_TRUE(a->samples == b->samples) << threads;
    }
}

// Provokes three failures in turn: a bad setting, a file that can't be opened and a field that
// doesn't fit the settings. The same f is reused, so the second and third start from a good field.
TEST(PublicApi, ErrorsAreTheProgramsMessagesAndWriteNothing) {
    scratch_dir dir;
    hevrit::settings s;
    s.mesh_size = 0;
    hevrit::result<hevrit::field> f = hevrit::generate_field(s);
    ASSERT_FALSE(f.ok());
    EXPECT_EQ(f.err().text(), "A mesh size greater than zero is suggested!\n");
    EXPECT_EQ(f.err().status, 1);

    s.mesh_size = 16;
    s.seed = 1;
    f = hevrit::generate_field(s);
    ASSERT_TRUE(f.ok());
    // The folder "missing" does not exist, and the empty listing at the end shows that write_field
    // did not create it.
    s.name = (dir / "missing" / "f.tga").string();
    const hevrit::status st = hevrit::write_field(*f, s);
    ASSERT_TRUE(st);
    EXPECT_EQ(st->text(), "Couldn't open output file\n");
    // A field of another size than the settings say is refused.
    s.name = (dir / "f.tga").string();
    s.mesh_size = 32;
    EXPECT_TRUE(hevrit::write_field(*f, s));
    // One look covers both failed writes, because both names lie under this folder.
    EXPECT_TRUE(names_in(dir.path()).empty());
}

// Makes a field with seed 6, then continues from it with seed 8, once in the library from memory
// and once in the program from a file. Equal output means that the trip through the file loses
// nothing.
TEST(PublicApi, StartingFromAFieldIsTheProgramsFrom) {
    scratch_dir dir;
    hevrit::settings s;
    s.mesh_size = 40;
    s.seed = 6;
    const hevrit::result<hevrit::field> start = hevrit::generate_field(s);
    ASSERT_TRUE(start.ok());
    // Float TIFF holds the samples as they are.
    s.format = hevrit::file_format::tif;
    s.name = (dir / "start.tif").string();
    ASSERT_FALSE(hevrit::write_field(*start, s));

    hevrit::settings again;
    // The library has to be told the side of the start field, while the program run below gets no
    // -mesh and takes the size from start.tif.
    again.mesh_size = 40;
    again.seed = 8;
    again.craters = true;
    again.format = hevrit::file_format::mat;
    again.name = (dir / "library.mat").string();
    const hevrit::result<hevrit::field> f = hevrit::generate_field_from(again, *start);
    ASSERT_TRUE(f.ok()) << f.err().text();
    ASSERT_FALSE(hevrit::write_field(*f, again));
    const run_result r = run_hevrit(
        {"-seed", "8", "-craters", "-from", "start.tif", "-type", "mat", "-name", "program.mat"},
        dir.path());
    ASSERT_EQ(r.status, 0) << r.out << r.err;
    // The two files have different names and must still be equal, which works because the MAT
    // file, unlike the PGM, does not record its file name.
    EXPECT_TRUE(read_file(dir / "library.mat") == read_file(dir / "program.mat"));
}

}  // namespace
