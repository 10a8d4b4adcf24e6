// The command line as a user meets it: one table of argument vectors run
// through the real program, with the standard output, standard error, exit
// status and files each must give; then the matcher, the advisory and the
// settings value the option loop fills, checked in-process.
#include "run/cli.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "output/formats.h"
#include "test_support.h"

namespace fs = std::filesystem;
using namespace hevrit;

namespace {

// -help prints the usage report, then the later additions.
const std::string help_text =
    usage_report +
    "   Also: [-type r16|tif] [-edge] [-threads <n>] [-help]\n"
    "   r16: raw 16-bit little-endian heights (Unity, Unreal)\n"
    "   tif: 32-bit float TIFF of the values 0..1 (Blender, GDAL, Gaea, QGIS)\n"
    "   -edge: line and position N repeat line and position 0, so tiles share their border\n"
    "   -erode [<amount> [<talus>]]: carve river valleys and wear slopes (1 8 when given)\n"
    "   -from <file>: start from a 16-bit grey PNG, PGM or 32-bit float TIFF heightfield\n"
    "   [-preview <file.png> [-water <level>]] [-normals <file.png> [-green gl|dx]] [-relief <s>]\n"
    "   -preview: a shaded colour picture of the field (averaged down to 2048 when wider)\n"
    "   -normals: its normal map; green up (OpenGL) or with -green dx down (DirectX)\n"
    "   -relief: mesh samples one unit of height spans in both (default mesh/8)\n"
    "   -bar, -nobar: show or hide the progress line on standard error (shown on a terminal\n"
    "   unless HEVRIT_NO_PROGRESS is set)\n"
    "   [-masks <prefix> [-layers <list>] [-rivers <share>] [-splat <rock> <snow> <sand>]]\n"
    "   -masks: texturing and water masks beside the field, <prefix><layer>.png and .tif\n"
    "   -layers: some of flow,rivers,lakes,slope,curvature,wetness,splat and, with -erode,\n"
    "           deposition, each .png or .tif\n"
    "   -rivers: rivers drain at least this share of the field's area (default 0.001)\n"
    "   -riverwidth <share>: rivers widen downstream as the root of their area, one draining\n"
    "           the whole field this share of its side wide (default 0: one sample wide)\n"
    "   -splat: rock from this slope in degrees, snow from this height, sand from this\n"
    "           wetness index (default 45 0.8 2)\n"
    "   -world: the seed names one world at every -mesh: a smaller mesh is the same landscape\n"
    "   -pyramid <levels>: that world at N, N/2, N/4, ..., level l in <name>_lod<l>.<ext>\n"
    "   [-type exr [-half]] [-heights <low> <high>]\n"
    "   exr: OpenEXR, one channel Y of 32-bit floats (-half: 16-bit) (Houdini, Godot, Gaea)\n"
    "   -heights: the float types (tif, exr) store low + h (high - low) instead of h in 0..1\n"
    "   -geo <EPSG> <west> <north> <pixel size> [area|point] [-nodata <v>]: a GeoTIFF (-type tif)\n"
    "   placed on the map; -from a GeoTIFF keeps its place in a -type tif\n"
    "   -tiles [unreal|unity] <k>: k x k tile files sharing their edges, in place of the one\n"
    "   file: <name>_x<i>_y<j> (unity: RAW16 <name>_X<i>_Z<j>, 2^n+1 samples)\n"
    "   -stats: print measurements of the terrain after the run, beside real terrain's\n";

// The line break at the end is needed because usage() sets the usage report right behind this
// text, and the report must start on a line of its own. The argument appears as the user typed it:
// -dimensionx and --he are expected back unchanged, with no folding or trimming.
std::string not_understood(const std::string& arg) {
    return arg + " not understood.\n";
}

// The echo line of a run with the given dimension, power, mesh and name.
std::string echo(const std::string& dim, const std::string& power, int mesh,
                 const std::string& name) {
    // Dimension and power come as text because the echo shows them with two decimals however they
    // were typed: 2.5 is expected as 2.50 and 0x1p1 as 2.00. std::to_string would give a double
    // six decimals, so it serves only for the mesh, which is an int. The line break closes the
    // parameter line; fragments such as "-seed 1" are appended after it by the case.
    return "Parameters: -dim " + dim + " -power " + power + " -mesh " + std::to_string(mesh) +
           " -name " + name + "\n";
}

// Fits only cases that set the mesh to 8 and leave dimension and power at their defaults. A case
// that passes -d or -po, or another mesh, has to call echo with its own values.
std::string echo8(const std::string& name = "output.tga") {
    return echo("2.15", "1.20", 8, name);
}

// A run that stops after the loop at the -adim rule: everything the loop and
// the advisory printed, then that message, and nothing generated.
const std::string adim_rule = "use of -adim requires also the -dim option\n";

// The leading line break and the empty line at the end are part of the expected bytes. A fatal
// case compares the whole standard output, so the text joined on behind, such as adim_rule, must
// follow without anything between.
std::string advisory_prime(int n) {
    return "\nAdvisory: your meshsize (" + std::to_string(n) +
           ") is a prime number.\nIf the IFFT is too slow, choose a different meshsize.\n\n";
}

// Here n is the whole mesh and f its largest prime factor, for a mesh that is not itself prime:
// 302 = 2 x 151 gives n = 302 and f = 151. A prime mesh has the other wording, from
// advisory_prime.
std::string advisory_factor(int n, int f) {
    return "\nAdvisory: meshsize " + std::to_string(n) + " has a large prime factor (" +
           std::to_string(f) + ").\nIf the IFFT is too slow, choose a different meshsize.\n\n";
}

// With prefix, only as many characters as the case gives are compared, for runs that print more
// than the case can or need pin down: NoArguments stops at "-seed " because the number after it is
// not known. With exact, any extra output fails too.
enum class match { exact, prefix };

// Rows are filled by position, both in the helpers below and in the table, so a new field belongs
// at the end with a default value. Inserted in the middle, it would shift the values of the rows
// behind it. The arguments leave out the program name.
struct cli_case {
    // Becomes the last part of the test's name, so it must be unique in the table and made of
    // characters googletest accepts in a name; letters and digits are enough. A duplicate stops
    // the test program when the tests are registered. The labels are string literals, so keeping a
    // bare pointer is enough.
    const char* label;
    std::vector<std::string> args;
    match out_match;
    std::string out;  // standard output, whole or its beginning
    // Compared whole even where out is only a beginning, so one unexpected word on standard error
    // fails a run that is otherwise good.
    std::string err;  // standard error, whole
    int status;
    // May be given in any order, since the test sorts a copy. An empty list demands that the run
    // leaves nothing at all in its directory.
    std::vector<std::string> files;  // exactly the files the run leaves
};

// Shorthands for the three shapes most cases take.
cli_case ok(const char* label, std::vector<std::string> args, std::string out_prefix,
            std::string file = "output.tga") {
    // A run that generates: status 0, silence on standard error and one file. How far out_prefix
    // reaches decides what is tested: ending at the echo line leaves the fragments open, while
    // going on to "-seed 1\n" pins them and their order. Runs that leave several files, such as
    // Pictures, write out the full value instead.
    return {label, std::move(args), match::prefix, std::move(out_prefix), "", 0, {file}};
}
// A run stopped by a rule. Its message is expected on standard output, not standard error, and no
// file may be left. Because the match is exact, anything printed before the stop belongs in out as
// well, as in the cases that put an advisory before the message.
cli_case fatal(const char* label, std::vector<std::string> args, std::string out) {
    return {label, std::move(args), match::exact, std::move(out), "", 1, {}};
}
// A run stopped because an option is unknown or its value is missing or unreadable. Standard
// output must stay empty and the usage report goes to standard error. An unknown option passes its
// not_understood line as err_before; a bad value leaves it empty, so the report alone is expected.
cli_case usage(const char* label, std::vector<std::string> args, std::string err_before = "") {
    return {label, std::move(args), match::exact, "", err_before + usage_report, 1, {}};
}

// Fills the band list exactly to its limit: one band from -d and nine from -a make ten. TenBands
// adds no further band and must run; a tail that starts with another -a is the eleventh and must
// fail. Giving -d first keeps the rule that -adim needs -dim out of these cases.
std::vector<std::string> ten_bands_and(std::vector<std::string> tail) {
    std::vector<std::string> a{"-d", "2"};
    // Equal bands are not merged: the same pair nine times must count as nine, or the
    // eleventh-band cases would not reach the limit.
    for (int k = 0; k < 9; ++k) a.insert(a.end(), {"-a", "2", "1"});
    a.insert(a.end(), tail.begin(), tail.end());
    return a;
}

// Long, yet under the 255 bytes that common file systems allow for one name, because the LongName
// run must really create a file called this.
const std::string long_name(200, 'n');
// Too long to be a file name on common file systems, which does no harm: the run is expected to
// succeed, as it does in InputStoredOnly with an in.dat that no case creates. The -input value is
// taken but need not name a file.
const std::string long_input(5000, 'i');

// Rows do not depend on each other, so their order is free. Where two rules could answer, the row
// breaks both and so fixes which comes first: ChecksAfterWrapoffRule has a Q of 0 and also
// -wrapoff with -peak, and expects the second message. Rows named BeforeReading repeat an option
// with no value behind it; a missing value alone gives the usage report, so the other message
// proves that the repeat is tested before a value is read.
std::vector<cli_case> all_cases() {
    // Some rows turn on their numbers. In CratersZeroEndsOptions the 0 is not taken as a crater
    // number and then ends the options, so -mesh 64 goes unread and the echo shows 128. In
    // LimitPowerFits, 1e10 cubed is 1e30 and fits single precision; in LimitPowerOverflows, 1e20
    // cubed is 1e60 and does not. EdgeTgaTooWide reaches 65535 + 1 = 65536, and as 65535 = 3 x 5 x
    // 17 x 257 the advisory comes first. The meshes 65536, 70000 and 40000 have only small
    // factors, so no advisory precedes their messages.
    return {
        // Defaults: what a run without options gives.
        ok("NoArguments", {}, echo("2.15", "1.20", 128, "output.tga") + "-seed "),
        ok("SeedLineEndsTheEcho", {"-m", "8", "-s", "1"}, echo8() + "-seed 1\n"),

        // Matching: prefixes of at least the minimum length, in any case.
        ok("DimShort", {"-d", "2.5", "-m", "8", "-s", "1"}, echo("2.50", "1.20", 8, "output.tga")),
        ok("DimUpper", {"-DIM", "2.5", "-m", "8", "-s", "1"},
           echo("2.50", "1.20", 8, "output.tga")),
        ok("DimTwoLetters", {"-di", "2.5", "-m", "8", "-s", "1"},
           echo("2.50", "1.20", 8, "output.tga")),
        ok("DimWhole", {"-dimension", "2.5", "-m", "8", "-s", "1"},
           echo("2.50", "1.20", 8, "output.tga")),
        ok("MixedCase", {"-MeSh", "8", "-sEEd", "1"}, echo8() + "-seed 1\n"),
        usage("LongerThanTheName", {"-dimensionx", "2"}, not_understood("-dimensionx")),
        usage("PIsNeitherPowerNorPeak", {"-p", "2"}, not_understood("-p")),
        ok("PoIsPower", {"-po", "2", "-m", "8", "-s", "1"}, echo("2.15", "2.00", 8, "output.tga")),
        ok("PeIsPeak", {"-pe", "0.5", "0.25", "-m", "8", "-s", "1"},
           echo8() + "-peak 0.50 0.25 \n-seed 1\n"),
        ok("LIsLimit", {"-l", "0", "2", "-m", "8", "-s", "1"},
           echo8() + "-limit 0.00 2.00 -seed 1\n"),
        ok("LpIsLowPass", {"-lp", "0.3", "2", "-m", "8", "-s", "1"},
           echo8() + "-lp 0.30 2.0 -seed 1\n"),
        ok("HpIsHighPassNotHelp", {"-hp", "0.1", "2", "-m", "8", "-s", "1"},
           echo8() + "-hp 0.10 2.0 -seed 1\n"),
        ok("BpAndBr", {"-bp", "0.5", "2", "-br", "0.4", "3", "-m", "8", "-s", "1"},
           echo8() + "-bp 0.50 2.0 -br 0.40 3.0 -seed 1\n"),
        ok("CIsCraters", {"-c", "-m", "8", "-s", "1"},
           echo8() + "-craters 1.0 1.00 1.00 -seed 1\n"),
        usage("DoubleDashIsNoOption", {"--mesh", "8"}, not_understood("--mesh")),
        usage("UnknownAfterGoodOptions", {"-m", "8", "-x"}, not_understood("-x")),
        ok("NameTakesADashWord", {"-name", "-x", "-m", "8", "-s", "1"}, echo8("-x"), "-x"),

        // The end of option parsing: a non-option or "-" alone, silently.
        ok("WordEndsOptions", {"-mesh", "8", "-s", "1", "out", "-power", "2"},
           echo8() + "-seed 1\n"),
        ok("DashEndsOptions", {"-mesh", "8", "-s", "1", "-", "-x"}, echo8() + "-seed 1\n"),

        // -type: three letters exactly, any case, with its default name.
        ok("TypePng", {"-type", "PnG", "-m", "8", "-s", "1"}, echo8("output.png"), "output.png"),
        ok("TypePgm", {"-t", "pgm", "-m", "8", "-s", "1"}, echo8("output.pgm"), "output.pgm"),
        ok("TypePg8", {"-t", "pg8", "-m", "8", "-s", "1"}, echo8("output.pgm"), "output.pgm"),
        ok("TypeOct", {"-t", "oct", "-m", "8", "-s", "1"}, echo8("output.oct"), "output.oct"),
        ok("TypeMat", {"-t", "MAT", "-m", "8", "-s", "1"}, echo8("output.mat"), "output.mat"),
        ok("TypeTgaNamed", {"-t", "tga", "-n", "a.tga", "-m", "8", "-s", "1"}, echo8("a.tga"),
           "a.tga"),
        fatal("TypeTooShort", {"-type", "tg"}, "Don't understand that file type.\n"),
        fatal("TypeTooLong", {"-type", "tgax"}, "Don't understand that file type.\n"),
        fatal("TypeTwice", {"-type", "png", "-type", "tga"}, "already specified a filetype\n"),
        fatal("TypeTwiceBeforeReading", {"-type", "png", "-type"},
              "already specified a filetype\n"),
        usage("TypeMissing", {"-type"}),

        // Craters: numbers taken while they convert and are not 0.
        ok("CratersTwoNumbers", {"-craters", "2", "0.5", "-m", "8", "-s", "1"},
           echo8() + "-craters 2.0 0.50 1.00 -seed 1\n"),
        ok("CratersThreeNumbers", {"-craters", "2", "0.5", "0.25", "-m", "8", "-s", "1"},
           echo8() + "-craters 2.0 0.50 0.25 -seed 1\n"),
        ok("CratersZeroEndsOptions", {"-s", "1", "-craters", "0", "-mesh", "64"},
           echo("2.15", "1.20", 128, "output.tga") + "-craters 1.0 1.00 1.00 -seed 1\n"),
        ok("CratersNegativeDensityKept", {"-craters", "-2", "-m", "8", "-s", "1"},
           echo8() + "-craters -2.0 1.00 1.00 -seed 1\n"),
        ok("CratersNegativeDepthKept", {"-craters", "1", "-1", "-m", "8", "-s", "1"},
           echo8() + "-craters 1.0 -1.00 1.00 -seed 1\n"),

        // -adim and the band limit.
        fatal("AdimWithoutDim", {"-adim", "2.0", "1.0"}, adim_rule),
        ok("AdimEcho", {"-d", "2", "-a", "2.5", "0.5", "-a", "1.5", "2", "-m", "8", "-s", "1"},
           echo("2.00", "1.20", 8, "output.tga") + "-ad 2.50 0.50 -ad 1.50 2.00 -seed 1\n"),
        ok("TenBands", ten_bands_and({"-m", "8", "-s", "1"}),
           echo("2.00", "1.20", 8, "output.tga")),
        fatal("EleventhBand", ten_bands_and({"-a", "2", "1"}),
              "sheesh! maximum of 10 dimensions\n"),
        fatal("EleventhBandBeforeReading", ten_bands_and({"-a"}),
              "sheesh! maximum of 10 dimensions\n"),
        fatal("AdimZero", {"-d", "2", "-adim", "0", "1"}, "require dimension > 0\n"),
        usage("AdimWeightMissing", {"-d", "2", "-adim", "2"}),
        usage("AdimWeightUnreadable", {"-d", "2", "-adim", "2", "w"}),
        usage("AdimDimensionUnreadable", {"-d", "2", "-adim", "x", "1"}),

        // The rules of single options.
        fatal("DimZero", {"-dim", "0"}, "fractal dimension must be greater than 0\n"),
        usage("DimMissing", {"-dim"}),
        usage("DimUnreadable", {"-dim", "x"}),
        fatal("MeshZero", {"-mesh", "0"}, "A mesh size greater than zero is suggested!\n"),
        fatal("MeshNegative", {"-mesh", "-5"}, "A mesh size greater than zero is suggested!\n"),
        usage("MeshMissing", {"-mesh"}),
        usage("MeshUnreadable", {"-mesh", "x8"}),
        fatal("PowerZero", {"-power", "0"}, "power factor must be greater than 0\n"),
        fatal("PowerNegative", {"-power", "-1"}, "power factor must be greater than 0\n"),
        {"LimitEqual",
         {"-limit", "1", "1"},
         match::exact,
         "High limit must be greater than low limit.\n",
         "Got limit low: 1.0e+00 and high: 1.0e+00\n",
         1,
         {}},
        {"LimitReversed",
         {"-limit", "2", "-3"},
         match::exact,
         "High limit must be greater than low limit.\n",
         "Got limit low: 2.0e+00 and high: -3.0e+00\n",
         1,
         {}},
        usage("LimitHighMissing", {"-limit", "0"}),
        usage("LimitLowUnreadable", {"-limit", "x", "1"}),
        usage("BandFilterQMissing", {"-bp", "0.5"}),
        usage("OrderFilterUnreadable", {"-hp", "x", "1"}),
        fatal("SeedTwice", {"-seed", "5", "-seed", "6"}, "already specified a random seed\n"),
        fatal("SeedTwiceBeforeReading", {"-seed", "5", "-seed"},
              "already specified a random seed\n"),
        usage("SeedMissing", {"-seed"}),
        usage("SeedUnreadable", {"-seed", "x"}),
        ok("SeedNegative", {"-seed", "-5", "-m", "8"}, echo8() + "-seed -5\n"),
        fatal("PeakOneNumber", {"-peak", "0.5"},
              "-peak requires two arguments, xfrac and yfrac.\n"),
        fatal("PeakYUnreadable", {"-peak", "0.5", "y"},
              "-peak requires two arguments, xfrac and yfrac.\n"),
        usage("PeakXUnreadable", {"-peak", "x", "0.5"}),
        fatal("PeakOutOfRange", {"-peak", "1.5", "0.5"},
              "-peak arguments lie in the range [0..1]\n"),
        fatal("PeakBelowRange", {"-peak", "0.5", "-0.1"},
              "-peak arguments lie in the range [0..1]\n"),
        fatal("PeakTwice", {"-peak", "0.5", "0.5", "-peak", "0.1", "0.1"},
              "already specified peak location\n"),
        fatal("PeakTwiceBeforeReading", {"-peak", "0.5", "0.5", "-peak"},
              "already specified peak location\n"),
        ok("PeakEnds", {"-peak", "0", "1", "-m", "8", "-s", "1"},
           echo8() + "-peak 0.00 1.00 \n-seed 1\n"),
        usage("NameMissing", {"-name"}),
        usage("InputMissing", {"-input"}),
        ok("InputStoredOnly", {"-input", "in.dat", "-m", "8", "-s", "1"}, echo8() + "-seed 1\n"),

        // -wrapoff.
        ok("WrapoffAlone", {"-w", "-m", "8", "-s", "1"},
           echo8() + "-wrapoff (-wrapoff option applies only to craters!) -seed 1\n"),
        ok("WrapoffWithCraters", {"-w", "-c", "-m", "8", "-s", "1"},
           echo8() + "-craters 1.0 1.00 1.00 -wrapoff -seed 1\n"),
        fatal("WrapoffAndPeak", {"-wrapoff", "-peak", "0.5", "0.5"},
              "-wrapoff and -peak options are mutually exclusive!\n"),

        // -version ends the run with status 1; earlier options still count.
        {"Version",
         {"-version"},
         match::exact,
         "",
         "hevrit v1.2b 16DEC95 - hevrit developers\n",
         1,
         {}},
        {"VersionShort",
         {"-V"},
         match::exact,
         "",
         "hevrit v1.2b 16DEC95 - hevrit developers\n",
         1,
         {}},
        fatal("EarlierErrorBeforeVersion", {"-mesh", "0", "-version"},
              "A mesh size greater than zero is suggested!\n"),

        // The echo of every fragment, in its fixed order.
        ok("EchoOrder",
           {"-hp", "0.1", "1",   "-lp", "0.3", "2",    "-br",  "0.4", "3", "-bp", "0.5",
            "2",   "-l",  "-1",  "1",   "-pe", "0.25", "0.75", "-c",  "2", "0.5", "0.8",
            "-a",  "2.5", "0.5", "-d",  "2",   "-m",   "8",    "-s",  "7"},
           echo("2.00", "1.20", 8, "output.tga") +
               "-ad 2.50 0.50 -craters 2.0 0.50 0.80 -peak 0.25 0.75 \n"
               "-limit -1.00 1.00 -bp 0.50 2.0 -br 0.40 3.0 -lp 0.30 2.0 -hp 0.10 1.0 -seed 7\n"),

        // The advisory, printed after the loop whatever fails later.
        fatal("Advisory151", {"-mesh", "151", "-adim", "2", "1"}, advisory_prime(151) + adim_rule),
        fatal("Advisory302", {"-mesh", "302", "-adim", "2", "1"},
              advisory_factor(302, 151) + adim_rule),
        fatal("Advisory149", {"-mesh", "149", "-adim", "2", "1"}, adim_rule),
        fatal("Advisory300", {"-mesh", "300", "-adim", "2", "1"}, adim_rule),
        fatal("Advisory256", {"-mesh", "256", "-adim", "2", "1"}, adim_rule),
        fatal("AdvisoryNeedsMesh", {"-adim", "2", "1"}, adim_rule),
        ok("AdvisoryBeforeEcho", {"-mesh", "151", "-s", "1"},
           advisory_prime(151) + echo("2.15", "1.20", 151, "output.tga") + "-seed 1\n"),

        // Numbers read as scanf reads them: the leading number counts.
        ok("TrailingCharactersIgnored", {"-mesh", "8x", "-s", "1y"}, echo8() + "-seed 1\n"),
        ok("LeadingSpaceSkipped", {"-mesh", " 8", "-s", "\t1"}, echo8() + "-seed 1\n"),
        ok("HexFloatAndExponent", {"-power", "0x1p1", "-d", "25e-1", "-m", "8", "-s", "1"},
           echo("2.50", "2.00", 8, "output.tga")),
        ok("TrailingXAfterANumber", {"-d", "10x", "-m", "8", "-s", "1"},
           echo("10.00", "1.20", 8, "output.tga")),
        usage("BareHexPrefixIsNoNumber", {"-dim", "0x"}),
        usage("BareHexPrefixAfterSign", {"-limit", "-0xg", "1"}),
        ok("BareHexPrefixEndsCraterNumbers", {"-s", "1", "-m", "8", "-craters", "0x"},
           echo8() + "-craters 1.0 1.00 1.00 -seed 1\n"),
        ok("SeedAtIntMaximum", {"-seed", "2147483647", "-m", "8"}, echo8() + "-seed 2147483647\n"),

        // Mends: numbers that are not finite or do not fit an int.
        usage("MeshBeyondInt", {"-mesh", "99999999999"}),
        usage("SeedBeyondInt", {"-seed", "2147483648"}),
        usage("DimNaN", {"-dim", "nan"}),
        usage("DimInf", {"-dim", "inf"}),
        usage("PowerOverflows", {"-power", "1e999"}),
        usage("LimitInfinite", {"-limit", "0", "inf"}),
        usage("FilterNaN", {"-lp", "nan", "2"}),
        usage("AdimWeightInf", {"-d", "2", "-adim", "2", "-inf"}),
        usage("PeakXNaN", {"-peak", "nan", "0.5"}),
        fatal("PeakYBeyondFloat", {"-peak", "0.5", "1e39"},
              "-peak requires two arguments, xfrac and yfrac.\n"),
        usage("CraterNaN", {"-craters", "nan"}),
        usage("CraterBeyondFloat", {"-craters", "1", "1e39"}),

        // Mends: names of any length.
        ok("LongName", {"-name", long_name, "-m", "8", "-s", "1"}, echo8(long_name), long_name),
        ok("LongInput", {"-input", long_input, "-m", "8", "-s", "1"}, echo8() + "-seed 1\n"),

        // Mends: settings that would put NaN or infinity into the field.
        fatal("CraterSizeNegative", {"-craters", "1", "1", "-0.5"},
              "-craters: the crater size must be greater than 0\n"),
        fatal("CraterCountBeyondInt", {"-craters", "1e30"},
              "-craters: the crater density gives more craters than can be counted\n"),
        fatal("CraterRadiusBeyondInt", {"-craters", "1", "1", "1e10", "-mesh", "16"},
              "-craters: the crater size gives craters more than 16 times as wide as the "
              "mesh\n"),
        fatal("CraterRadiusBeyondSixteenMeshes", {"-craters", "1", "1", "107", "-mesh", "16"},
              "-craters: the crater size gives craters more than 16 times as wide as the "
              "mesh\n"),
        fatal("BandPassQZero", {"-bp", "0.5", "0"},
              "-bpfilter: Q must not be 0, and 1/(Q*f)^2 must be a finite number above 0\n"),
        fatal("BandRejectQZero", {"-br", "0.5", "0"},
              "-brfilter: Q must not be 0, and 1/(Q*f)^2 must be a finite number above 0\n"),
        fatal("BandPassQTimesFHuge", {"-bp", "1e200", "1e200"},
              "-bpfilter: Q must not be 0, and 1/(Q*f)^2 must be a finite number above 0\n"),
        ok("BandPassAtFrequencyZero", {"-bp", "0", "2", "-m", "8", "-s", "1"},
           echo8() + "-bp 0.00 2.0 -seed 1\n"),
        fatal("LowPassZeroFractionalOrder", {"-lp", "0", "2.5"},
              "-lpfilter: with a corner frequency of 0 or below the order must be a whole "
              "number\n"),
        fatal("HighPassNegativeFractionalOrder", {"-hp", "-0.5", "0.5"},
              "-hpfilter: with a corner frequency of 0 or below the order must be a whole "
              "number\n"),
        ok("LowPassZeroWholeOrder", {"-lp", "0", "2", "-m", "8", "-s", "1"},
           echo8() + "-lp 0.00 2.0 -seed 1\n"),
        ok("LowPassNegativeOrderKept", {"-lp", "0.5", "-1.5", "-m", "8", "-s", "1"},
           echo8() + "-lp 0.50 -1.5 -seed 1\n"),
        fatal("LimitBeyondFloat", {"-limit", "-1e39", "1"},
              "-limit: both limits must lie within single precision (about +-3.4e38)\n"),
        fatal("LimitPowerOverflows", {"-limit", "0", "1e20", "-power", "3"},
              "-limit: the largest limit raised to the power exceeds single precision\n"),
        ok("LimitPowerFits", {"-limit", "-1e10", "2", "-power", "3", "-m", "8", "-s", "1"},
           echo("2.15", "3.00", 8, "output.tga") + "-limit -10000000000.00 2.00 -seed 1\n"),
        fatal("TgaTooWide", {"-type", "tga", "-mesh", "65536"},
              "-mesh: a TGA file cannot describe a mesh wider than 65535; choose another -type\n"),
        fatal("DefaultTgaTooWide", {"-mesh", "70000"},
              "-mesh: a TGA file cannot describe a mesh wider than 65535; choose another -type\n"),
        // The checks come after the loop's own rules.
        fatal("ChecksAfterWrapoffRule", {"-bp", "0.5", "0", "-w", "-pe", "0.5", "0.5"},
              "-wrapoff and -peak options are mutually exclusive!\n"),

        // -help and --help, tried after every other option.
        {"HelpShort", {"-h"}, match::exact, help_text, "", 0, {}},
        {"HelpWhole", {"-HeLp"}, match::exact, help_text, "", 0, {}},
        {"HelpDoubleDash", {"--help"}, match::exact, help_text, "", 0, {}},
        {"HelpAfterOptions", {"-m", "8", "-help", "-x"}, match::exact, help_text, "", 0, {}},
        fatal("ErrorBeforeHelp", {"-mesh", "0", "-help"},
              "A mesh size greater than zero is suggested!\n"),
        usage("HelpTooLong", {"-helpx"}, not_understood("-helpx")),
        usage("DoubleDashHelpAbbreviated", {"--he"}, not_understood("--he")),

        // -threads: after every other option; the echo is unchanged.
        ok("Threads", {"-threads", "2", "-m", "8", "-s", "1"}, echo8() + "-seed 1\n"),
        ok("ThreadsShort", {"-th", "3", "-m", "8", "-s", "1"}, echo8() + "-seed 1\n"),
        fatal("ThreadsZero", {"-threads", "0"},
              "-threads: the number of threads must be at least 1\n"),
        fatal("ThreadsNegative", {"-th", "-2"},
              "-threads: the number of threads must be at least 1\n"),
        usage("ThreadsMissing", {"-threads"}),
        usage("ThreadsUnreadable", {"-threads", "many"}),
        fatal("TIsStillType", {"-t", "2"}, "Don't understand that file type.\n"),

        // The two later types: three letters, after the six long-standing
        // words, each with its default name.
        ok("TypeR16", {"-t", "R16", "-m", "8", "-s", "1"}, echo8("output.r16") + "-seed 1\n",
           "output.r16"),
        ok("TypeTif", {"-type", "tif", "-m", "8", "-s", "1"}, echo8("output.tif") + "-seed 1\n",
           "output.tif"),
        fatal("TypeTiffIsNoWord", {"-type", "tiff"}, "Don't understand that file type.\n"),
        fatal("TypeR1TooShort", {"-type", "r1"}, "Don't understand that file type.\n"),

        // -edge: after every other option, its fragment last in the echo.
        ok("Edge", {"-edge", "-m", "8", "-s", "1"}, echo8() + "-edge -seed 1\n"),
        ok("EdgeShortUpper", {"-E", "-m", "8", "-s", "1"}, echo8() + "-edge -seed 1\n"),
        ok("EdgeAfterOtherFragments", {"-e", "-hp", "0.1", "2", "-c", "-m", "8", "-s", "1"},
           echo8() + "-craters 1.0 1.00 1.00 -hp 0.10 2.0 -edge -seed 1\n"),
        ok("EdgeWithWrapoffAlone", {"-w", "-edge", "-m", "8", "-s", "1"},
           echo8() + "-wrapoff (-wrapoff option applies only to craters!) -edge -seed 1\n"),
        usage("EdgeTooLong", {"-edges"}, not_understood("-edges")),
        fatal("EdgeWithWrapoffCraters", {"-edge", "-wrapoff", "-craters", "-m", "8"},
              "-edge: with -wrapoff the craters stop at the border, so the repeated edge would "
              "not match; leave out one of them\n"),
        fatal("EdgeTgaTooWide", {"-edge", "-mesh", "65535"},
              advisory_factor(65535, 257) +
                  "-edge: a TGA file cannot describe the side of 65536 it gives; choose a smaller "
                  "-mesh or another -type\n"),
        // -erode: after every other option, so -e is still -edge; up to two
        // numbers, each taken when it converts.
        ok("Erode", {"-erode", "-m", "8", "-s", "1"}, echo8() + "-erode 1.00 8.0 -seed 1\n"),
        // -stats: not echoed; "-st" is not -seed.
        ok("Stats", {"-stats", "-m", "8", "-s", "1"}, echo8() + "-seed 1\n"),
        ok("StatsShort", {"-ST", "-m", "8", "-s", "1"}, echo8() + "-seed 1\n"),
        usage("StatsTooLong", {"-statss"}, not_understood("-statss")),
        ok("ErodeShortestUpper", {"-ER", "0.5", "-m", "8", "-s", "1"},
           echo8() + "-erode 0.50 8.0 -seed 1\n"),
        ok("ErodeTwoNumbers", {"-ero", "2", "30", "-m", "8", "-s", "1"},
           echo8() + "-erode 2.00 30.0 -seed 1\n"),
        ok("ErodeZeroOnlyDrains", {"-erode", "0", "-m", "8", "-s", "1"},
           echo8() + "-erode 0.00 8.0 -seed 1\n"),
        ok("ErodeAfterEdgeAndCraters", {"-erode", "-e", "-c", "-m", "8", "-s", "1"},
           echo8() + "-craters 1.0 1.00 1.00 -edge -erode 1.00 8.0 -seed 1\n"),
        ok("ErodeWithWrapoffDropsTheCraterNote", {"-w", "-erode", "-m", "8", "-s", "1"},
           echo8() + "-wrapoff -erode 1.00 8.0 -seed 1\n"),
        usage("ErodeTooLong", {"-eroded"}, not_understood("-eroded")),
        fatal("ErodeNegative", {"-erode", "-1"}, "-erode: the amount must not be negative\n"),
        fatal("ErodeTalusZero", {"-erode", "1", "0"},
              "-erode: the talus slope must be greater than 0\n"),
        fatal("ErodeMeshTooLarge", {"-erode", "-mesh", "40000", "-t", "png"},
              "-erode: erosion works on meshes up to 32768\n"),
        // An incision past double precision would turn the field into NaN.
        fatal("ErodeAmountOverflows", {"-erode", "1e308", "1e39", "-mesh", "32", "-t", "tif"},
              "-erode: the amount must be at most 3.51e+306 at mesh 32\n"),
        fatal("EdgeWithWrapoffErode", {"-edge", "-w", "-erode", "-m", "8"},
              "-edge: with -wrapoff the border drains the eroded field, so the repeated edge "
              "would not match; leave out one of them\n"),
        // -from: a file to start from; what it may hold is tested with files.
        fatal("FromMissing", {"-from", "none.png"},
              "-from: none.png: cannot open the file: No such file or directory\n"),
        fatal("FShortIsFrom", {"-F", "none.pgm", "-erode"},
              "-from: none.pgm: cannot open the file: No such file or directory\n"),
        usage("FromWithoutFile", {"-from"}),
        fatal("EdgeWrapoffPeakRuleFirst", {"-edge", "-w", "-c", "-pe", "0.5", "0.5"},
              "-wrapoff and -peak options are mutually exclusive!\n"),

        // The pictures: after every other option, three letters at least, so
        // -p, -n, -w and -e keep their meaning; their fragments come last in
        // the echo.
        {"Pictures",
         {"-pr", "p.png", "-no", "n.png", "-m", "8", "-s", "1"},
         match::prefix,
         echo8() + "-preview p.png -normals n.png -seed 1\n",
         "",
         0,
         {"n.png", "output.tga", "p.png"}},
        {"PicturesWholeAndUpper",
         {"-PREVIEW", "p.png", "-Normals", "n.png", "-WATER", "0.25", "-GREEN", "DX", "-RELIEF",
          "12.5", "-m", "8", "-s", "1"},
         match::prefix,
         echo8() + "-preview p.png -water 0.25 -normals n.png -green dx -relief 12.5 -seed 1\n",
         "",
         0,
         {"n.png", "output.tga", "p.png"}},
        ok("PictureOptionsWithoutPictures",
           {"-wa", "0.5", "-gr", "gl", "-re", "3", "-m", "8", "-s", "1"},
           echo8() + "-water 0.50 -relief 3 -seed 1\n"),
        {"WrapoffNoteGoesWithPictures",
         {"-w", "-pr", "p.png", "-m", "8", "-s", "1"},
         match::prefix,
         echo8() + "-wrapoff -preview p.png -seed 1\n",
         "",
         0,
         {"output.tga", "p.png"}},
        ok("NIsStillName", {"-n", "x.tga", "-m", "8", "-s", "1"}, echo8("x.tga"), "x.tga"),
        usage("PrTooShortIsP", {"-p", "x.png"}, not_understood("-p")),
        usage("NormalsTooLong", {"-normalsx", "n.png"}, not_understood("-normalsx")),
        usage("PreviewMissing", {"-preview"}),
        usage("NormalsMissing", {"-m", "8", "-normals"}),
        usage("WaterUnreadable", {"-water", "deep"}),
        usage("ReliefMissing", {"-relief"}),
        usage("GreenMissing", {"-green"}),
        fatal("WaterOne", {"-water", "1"}, "-water: the level lies in the range [0..1)\n"),
        fatal("WaterNegative", {"-wa", "-0.1"}, "-water: the level lies in the range [0..1)\n"),
        fatal("ReliefZero", {"-relief", "0"}, "-relief: the relief must be greater than 0\n"),
        fatal("GreenOther", {"-green", "up"}, "-green: the convention is gl or dx\n"),
        fatal("GreenAbbreviated", {"-green", "d"}, "-green: the convention is gl or dx\n"),
        fatal("PreviewOverTheField", {"-preview", "output.tga", "-m", "8"},
              "-preview: the preview needs a name of its own\n"),
        fatal("PreviewOverTheNormals", {"-pr", "a.png", "-no", "a.png", "-m", "8"},
              "-preview: the preview needs a name of its own\n"),
        fatal("NormalsOverTheField", {"-t", "png", "-no", "output.png", "-m", "8"},
              "-normals: the normal map needs a name of its own\n"),
    };
}

// Gives bare names without the directory, so they compare directly with the names in the table.
// Subdirectories are not entered; one would show up as a single name and fail the comparison. A
// directory that does not exist makes the iterator throw, which fails the test.
std::vector<std::string> files_in(const fs::path& dir) {
    std::vector<std::string> names;
    for (const fs::directory_entry& e : fs::directory_iterator(dir))
        names.push_back(e.path().filename().string());
    // The iterator visits entries in no specified order, so without sorting the comparison would
    // depend on the file system.
    std::sort(names.begin(), names.end());
    return names;
}

// Test names show the case's label rather than its bytes.
void PrintTo(const cli_case& c, std::ostream* os) {
    *os << c.label;
}

// The fixture has no members: whatever belongs to one run is a local of the test body, so rows
// share no state and can be run alone or in any order.
class CommandLine : public testing::TestWithParam<cli_case> {};

// Checks signal, status, both streams and files with EXPECT rather than ASSERT, so one failing row
// reports everything that differs at once. A wrong status is easier to understand with the output
// beside it.
TEST_P(CommandLine, GivesItsOutputStatusAndFiles) {
    const cli_case& c = GetParam();
    // A directory of its own for each row, since the file list is compared exactly and a file left
    // by another row would break it. It must stay alive until the last read_file below.
    scratch_dir dir;
    const run_result r = run_hevrit(c.args, dir.path());
    // Tells a crash apart from an ordinary failure: a run ended by a signal has no exit status of
    // its own, so the status check alone would give a misleading number.
    EXPECT_EQ(r.signal, 0);
    EXPECT_EQ(r.status, c.status);
    // These macros may stand under if and else without braces, because googletest builds them so
    // that the else still belongs to this if. In the prefix branch, output shorter than the
    // expected text does no harm: substr from 0 then returns all of it, and the comparison fails
    // as it should.
    if (c.out_match == match::exact)
        EXPECT_EQ(r.out, c.out);
    else
        EXPECT_EQ(r.out.substr(0, c.out.size()), c.out) << "whole output:\n" << r.out;
    EXPECT_EQ(r.err, c.err);
    // A copy, because the parameter is const and shared by the whole test. Sorting it to match
    // files_in lets the table list names in any order.
    std::vector<std::string> want = c.files;
    std::sort(want.begin(), want.end());
    // Works in both directions: a missing file fails, and so does an extra one. For the rejected
    // runs this means that nothing may be created before the error is found.
    EXPECT_EQ(files_in(dir.path()), want);
    // Catches a file that was created but never written. What the files contain is not compared
    // here.
    for (const std::string& f : c.files) EXPECT_FALSE(read_file(dir / f).empty()) << f;
}

// A single row can be picked with a filter such as
// Cases/CommandLine.GivesItsOutputStatusAndFiles/DimShort. Using labels in place of the default
// running numbers also keeps the names of later rows unchanged when one is added in the middle.
INSTANTIATE_TEST_SUITE_P(Cases, CommandLine, testing::ValuesIn(all_cases()),
                         [](const testing::TestParamInfo<cli_case>& param) {
                             return std::string(param.param.label);
                         });

// Tests the matching rule apart from the option loop, with minimum lengths chosen per row. A name
// and its abbreviation are therefore tried without regard to which other options exist or in what
// order the loop asks for them.
TEST(MatchOption, PrefixesOfAtLeastTheMinimumInAnyCase) {
    struct row {
        const char* arg;
        const char* name;
        // Counts the dash as well: 2 means the dash and one letter, and 3 for -power is what makes
        // -p too short while -po matches. When it equals the length of the name, as with TGA and
        // 3, only the whole word matches.
        int min_len;
        int want;
    };
    // The rows sit on the edges of the rule: one character too few, one too many, a wrong letter
    // inside, and the empty string, which fails even a minimum of 1. In the last two pairs '[' is
    // 0x5B and '{' is 0x7B, '@' is 0x40 and '`' is 0x60. They differ by 0x20 just as A and a do,
    // so folding by that bit alone would wrongly match them.
    const row rows[] = {
        {"-d", "-dimension", 2, 1},
        {"-DiMeNsIoN", "-dimension", 2, 1},
        {"-", "-dimension", 2, 0},            // shorter than the minimum
        {"-dimensionx", "-dimension", 2, 0},  // longer than the name
        {"-dx", "-dimension", 2, 0},
        {"-p", "-power", 3, 0},
        {"-po", "-power", 3, 1},
        {"-", "-craters", 1, 1},
        {"", "-craters", 1, 0},
        {"tga", "TGA", 3, 1},
        {"tg", "TGA", 3, 0},
        {"tgax", "TGA", 3, 0},
        {"PG8", "PG8", 3, 1},
        // Only A to Z fold: these pairs differ by the case bit but are not letters.
        {"-[", "-{", 2, 0},
        {"-@", "-`", 2, 0},
    };
    // The loop goes on after a mismatch, and the message carries the whole row, because the
    // compared values are only 0 and 1 and would not tell which row failed.
    for (const row& r : rows)
        EXPECT_EQ(match_option(r.arg, r.name, r.min_len), r.want)
            << r.arg << " vs " << r.name << " min " << r.min_len;
}

// The advisory as first described: trial division by every d below n/2 + 1,
// dividing repeated factors out, stopping once d reaches the bound.
std::string advisory_reference(int n) {
    // Holds what is left of n once the divisors found so far are taken out. It ends at 1 when n
    // was split completely.
    int r = n;
    int d = 2;
    int largest = 0;
    // No proper divisor of n is larger than n/2, so trying every d up to and including n/2 finds
    // the factors of any composite n. A prime above 3 is never divided, because the search stops
    // before d reaches n itself.
    const int bound = n / 2 + 1;
    // The body runs once before the bound is tested, also for n = 1, whose bound is 1. There 1 % 2
    // is not 0, d becomes 3, the loop ends with r still 1, and no text is made.
    do {
        // After a hit d stays where it is, so a repeated factor is taken out completely: 22801 =
        // 151 x 151 goes to 151 and then to 1. Since smaller primes are already gone when d is
        // reached, a d that divides r is itself prime. For 302 the hits are 2 and then 151.
        if (r % d == 0) {
            r /= d;
            largest = std::max(largest, d);
        } else {
            ++d;
        }
    } while (d < bound);
    std::string text;
    // Something left over means that no divisor was found up to n/2, so r is still n and n is
    // prime. Otherwise the largest divisor decides. Both limits exclude 150, and the nearest
    // primes on either side are 149, which gives no text, and 151, which does.
    if (r > 1 && n > 150)
        text = advisory_prime(n);
    else if (largest > 150)
        text = advisory_factor(n, largest);
    return text;
}

// The tests below reach advisory_text only through here, which gives them a std::string to compare
// with the texts built above.
std::string advisory_of(int n) {
    return advisory_text(n);
}

// Compares two ways of getting the same answer. The reference is slow but easy to check by eye, so
// it can judge a faster search over every small size, including 1, 2 and 3, where a bound is
// easily off by one.
TEST(MeshSizeAdvisory, AgreesWithPlainTrialDivision) {
    std::vector<int> sizes;
    for (int n = 1; n <= 2500; ++n) sizes.push_back(n);
    // Larger sizes of different make: 22801 is 151 x 151 and 45602 is twice that, so the large
    // factor is repeated; 65536 is a power of two and 157464 is 54 cubed, with small factors only;
    // 65537 and 131071 are primes.
    for (int n : {22801, 22831, 45602, 65536, 65537, 131071, 157464, 300000, 1048573})
        sizes.push_back(n);
    // ASSERT stops at the first size that differs, where EXPECT could print thousands of lines for
    // one mistake. The reference needs about n/2 steps, half a million for the largest size here,
    // so sizes near the int maximum are left to LargePrimeIsQuick with fixed answers.
    for (int n : sizes) ASSERT_EQ(advisory_of(n), advisory_reference(n)) << n;
}

// States the answers outright, so a mistake shared by the reference and the program would still be
// noticed. The square 151 * 151 matters because it has no small factor and yet must be reported as
// composite, with 151 as its factor and not as a prime mesh.
TEST(MeshSizeAdvisory, ExactTexts) {
    EXPECT_EQ(advisory_of(151), advisory_prime(151));
    EXPECT_EQ(advisory_of(302), advisory_factor(302, 151));
    EXPECT_EQ(advisory_of(151 * 151), advisory_factor(151 * 151, 151));
    EXPECT_EQ(advisory_of(149), "");
    EXPECT_EQ(advisory_of(300), "");
    EXPECT_EQ(advisory_of(256), "");
    EXPECT_EQ(advisory_of(0), "");  // the size before its default is in place
}

TEST(MeshSizeAdvisory, LargePrimeIsQuick) {
    // The largest prime that fits an int: answered, not ground through n/2
    // divisions (which would take seconds, not this test's milliseconds).
    EXPECT_EQ(advisory_of(2147483647), advisory_prime(2147483647));
    // The product is 2147483578, just under the int maximum of 2147483647, so the multiplication
    // does not overflow. Its large factor lies far beyond the square root of the mesh, so a search
    // that stops at the root must still name what remains after dividing by 2.
    EXPECT_EQ(advisory_of(2 * 1073741789), advisory_factor(2 * 1073741789, 1073741789));
}

// Reads args (program name added) as the program does, through the rules
// after the loop; the echo is returned beside the settings.
struct parsed {
    // Left at its defaults when reading fails, since parse then returns an empty value. The
    // failure has already been recorded by that time, so a test that goes on only adds follow-up
    // errors.
    settings s;
    std::string echo;
    // 0 stands for "not given". It cannot be confused with a user's choice, because -threads 0 is
    // refused.
    int threads = 0;
};

// Takes the arguments by value because it changes the list and hands out pointers into its
// strings. Only for arguments that are expected to be accepted: a rejected list fails the calling
// test. Rejections are tested through the real program in the table above.
parsed parse(std::vector<std::string> args) {
    // Must come before the pointers are collected, because inserting at the front moves the
    // strings, and short strings keep their characters inside the object that moves.
    args.insert(args.begin(), "hevrit");
    std::vector<char*> argv;
    // The pointers refer to the characters held by args, so args must not change from here until
    // reading is done. data() gives a writable, null-terminated buffer, which is what the char* of
    // an argument vector calls for.
    for (std::string& a : args) argv.push_back(a.data());
    // A program's argument vector ends with a null pointer that is not counted. The count passed
    // below comes from args, not argv, and so leaves it out.
    argv.push_back(nullptr);
    result<command_line> c = read_options(static_cast<int>(args.size()), argv.data());
    // The error text is asked for only on failure, since a successful result holds no error to
    // read. EXPECT does not leave the function, and ASSERT cannot be used in one that returns a
    // value, so the separate test below is what protects the later uses of *c.
    EXPECT_TRUE(c.ok()) << (c.ok() ? "" : c.err().text());
    if (!c.ok()) return {};
    // A status that converts to true is an error, the opposite sense of ok() above. This runs the
    // rules that need several options together, which reading alone does not settle. The settings
    // are returned even when it fails, after the failure has been recorded.
    const status st = check_command_line(*c);
    EXPECT_FALSE(st) << (st ? st->text() : "");
    return {c->s, echo_text(*c), c->threads};
}

// Mesh, power, format, name and the other values all differ from the defaults, so an option that
// was read but not stored would be noticed. The options are also given in a mixed order and in
// short and longer forms.
TEST(ParseCommandLine, FillsTheSettings) {
    // Copies the settings out of the temporary that parse returns, which is gone at the end of
    // this statement.
    const settings o =
        parse({"-d",  "2.2", "-a", "2.6", "0.5", "-a",  "1.9", "3",    "-pe",    "0.1",
               "0.3", "-c",  "2",  "0.5", "0.7", "-l",  "-2",  "4",    "-power", "1.5",
               "-m",  "16",  "-s", "42",  "-t",  "oct", "-n",  "x.oct"})
            .s;
    EXPECT_EQ(output_name(o), "x.oct");
    EXPECT_EQ(o.format, file_format::oct);
    // One band from -d and two from -a. ASSERT, because the lines below index the list and would
    // read past its end if it were shorter. Band 0 carries the -d dimension with weight 1, and the
    // -a bands follow in the order given.
    ASSERT_EQ(o.bands.size(), 3u);
    EXPECT_EQ(o.bands[0].dimension, 2.2);
    EXPECT_EQ(o.bands[1].dimension, 2.6);
    EXPECT_EQ(o.bands[2].dimension, 1.9);
    EXPECT_EQ(o.bands[0].weight, 1.0);
    EXPECT_EQ(o.bands[1].weight, 0.5);
    EXPECT_EQ(o.bands[2].weight, 3.0);
    EXPECT_EQ(o.power, 1.5);
    // The peak fractions are read in single precision.
    ASSERT_TRUE(o.peak);
    // The f suffix is essential: 0.1f is about 0.1000000015, so an exact comparison with the
    // double 0.1 would fail even for a correctly stored fraction.
    EXPECT_EQ(o.peak->x, 0.1f);
    EXPECT_EQ(o.peak->y, 0.3f);
    EXPECT_EQ(o.seed, 42);
    EXPECT_EQ(o.mesh_size, 16);
    EXPECT_TRUE(o.craters);
    EXPECT_EQ(o.crater_density, 2.0);
    EXPECT_EQ(o.crater_depth, 0.5);
    // Stored as a double but read as a float, so the expected value goes through float as well:
    // 0.7f widened is not equal to 0.7. The density 2 and the depth 0.5 above are exact in both
    // types and need no cast.
    EXPECT_EQ(o.crater_size, static_cast<double>(0.7f));
    ASSERT_TRUE(o.limit);
    EXPECT_EQ(o.limit->low, -2.0);
    EXPECT_EQ(o.limit->high, 4.0);
}

// Looks at the settings after reading and checking, because the defaults need to be in place only
// then. The same values are next compared with a freshly made settings object, so the two sets of
// defaults cannot drift apart unnoticed.
TEST(ParseCommandLine, DefaultsAfterTheLoop) {
    const parsed p = parse({});
    // There is no seed line here, while the NoArguments run expects "-seed " after the same line.
    // With no seed given, the echo text ends at the parameters, and the seed is printed only at a
    // later step of the run.
    EXPECT_EQ(p.echo, "Parameters: -dim 2.15 -power 1.20 -mesh 128 -name output.tga\n");
    const settings& s = p.s;
    EXPECT_EQ(s.mesh_size, 128);
    // Without -dim or -adim there is still one band, the default dimension at weight 1, so the
    // list is not empty after the loop. ASSERT protects the two indexed reads that follow.
    ASSERT_EQ(s.bands.size(), 1u);
    EXPECT_EQ(s.bands[0].dimension, 2.15);
    EXPECT_EQ(s.bands[0].weight, 1.0);
    EXPECT_EQ(s.power, 1.2);
    EXPECT_EQ(s.format, file_format::tga);
    EXPECT_EQ(output_name(s), "output.tga");
    EXPECT_FALSE(s.seed);
    EXPECT_TRUE(s.wrap);
    EXPECT_EQ(p.threads, 0);
    // The defaults of the value are the defaults of the command line.
    const settings fresh;
    // Names are compared through output_name because the default name depends on the format: the
    // table expects output.png for a png run and output.tga here.
    EXPECT_EQ(output_name(fresh), output_name(s));
    EXPECT_EQ(fresh.mesh_size, s.mesh_size);
    EXPECT_EQ(fresh.power, s.power);
}

// Holds the values that are just accepted; the table holds their rejected neighbours. A TGA mesh
// of 65535 passes here and 65536 fails there; with -edge the pair is 65534 and 65535; for the
// crater size at mesh 16 it is 106 and 107. A limit that is moved has to be changed in both
// places.
TEST(ParseCommandLine, SettingsBoundaries) {
    EXPECT_EQ(parse({"-threads", "6", "-m", "8"}).threads, 6);
    // The widest mesh a TGA header describes passes its check (the run itself
    // would need a mesh of 32 GiB, so it is only parsed here).
    settings s = parse({"-mesh", "65535"}).s;
    EXPECT_EQ(s.mesh_size, 65535);
    EXPECT_FALSE(s.edge);
    // With the shared edge, one less; -mesh stays the mesh.
    s = parse({"-mesh", "65534", "-edge"}).s;
    EXPECT_EQ(s.mesh_size, 65534);
    EXPECT_TRUE(s.edge);
    // The repeated line and position add one: 65534 + 1 = 65535, the widest side a TGA header can
    // hold. The mesh itself stays 65534, as checked above, so code that needs the file's width
    // must ask output_side and not read mesh_size.
    EXPECT_EQ(output_side(s), 65535u);
    // The TGA limit does not apply to a PNG, so 70000 is accepted and its side is 70000 + 1.
    EXPECT_EQ(output_side(parse({"-mesh", "70000", "-edge", "-t", "png"}).s), 70001u);
    // A later value replaces an earlier one, except for -adim.
    s = parse({"-m", "8", "-m", "16", "-po", "2", "-po", "3"}).s;
    EXPECT_EQ(s.mesh_size, 16);
    EXPECT_EQ(s.power, 3.0);
    // Crater numbers are read in single precision.
    EXPECT_EQ(parse({"-c", "0.1"}).s.crater_density, static_cast<double>(0.1f));
    // Craters up to 16 times as wide as the mesh are kept.
    EXPECT_EQ(parse({"-c", "1", "1", "106", "-m", "16"}).s.crater_size, 106.0);
}

}  // namespace
