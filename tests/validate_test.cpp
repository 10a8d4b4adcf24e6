// validate() on settings filled in by hand, as an embedding program fills
// them: the defaults pass, and each rule refuses what it is there for with
// the message the command line gives for the same mistake.
#include "hevrit/validate.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>

using namespace hevrit;

namespace {

// Checks validate() from both sides: settings that must pass, and settings that must be refused
// with an exact text. The result tests false when the settings are accepted; otherwise it holds a
// status whose text and number can be read. Refusals sit in one table, where each entry changes a
// fresh default object, so the defaults passing here is what lets a refusal be put down to that
// entry's change.
TEST(Validate, DefaultsPass) {
    EXPECT_FALSE(validate(settings{}));
}

TEST(Validate, EachRuleRefusesWithItsMessage) {
    struct rule_case {
        const char* what;
        // Edits default settings in place; whatever it leaves alone keeps its default.
        std::function<void(settings&)> set;
        std::string text;
    };
    const rule_case cases[] = {
        {"no band", [](settings& s) { s.bands.clear(); },
         "settings: the spectrum needs at least one band\n"},
        {"eleven bands", [](settings& s) { s.bands.resize(11); },
         "sheesh! maximum of 10 dimensions\n"},
        {"main dimension", [](settings& s) { s.bands[0].dimension = 0.0; },
         "fractal dimension must be greater than 0\n"},
        {"extra dimension",
         [](settings& s) {
             // The default band stays in front, so the bad dimension lands in a later band, which
             // has a different message from bands[0].
             s.bands.push_back(band{-1.0, 1.0});
         },
         "require dimension > 0\n"},
        {"not a number", [](settings& s) { s.power = std::nan(""); },
         "settings: every number must be a finite number\n"},
        {"infinite weight", [](settings& s) { s.bands[0].weight = INFINITY; },
         "settings: every number must be a finite number\n"},
        {"mesh", [](settings& s) { s.mesh_size = 0; },
         "A mesh size greater than zero is suggested!\n"},
        {"power", [](settings& s) { s.power = -1.0; }, "power factor must be greater than 0\n"},
        {"limits the wrong way",
         [](settings& s) {
             // The expected text also fixes the number format: 1.0 must appear as 1.0e+00.
             s.limit = limits{1.0, 0.0};
         },
         "Got limit low: 1.0e+00 and high: 0.0e+00\nHigh limit must be greater than low limit.\n"},
        {"peak outside",
         [](settings& s) {
             s.peak = peak_place{1.5f, 0.0f};
         },
         "-peak arguments lie in the range [0..1]\n"},
        {"unknown format", [](settings& s) { s.format = static_cast<file_format>(42); },
         "Don't understand that file type.\n"},
        {"peak without wrap",
         [](settings& s) {
             s.wrap = false;
             s.peak = peak_place{};
         },
         "-wrapoff and -peak options are mutually exclusive!\n"},
        {"band pass with Q 0",
         [](settings& s) {
             // With Q = 0 the product Q*f is 0 whatever the frequency, so 1/(Q*f)^2 cannot be
             // finite.
             s.band_pass = filter{0.3, 0.0};
         },
         "-bpfilter: Q must not be 0, and 1/(Q*f)^2 must be a finite number above 0\n"},
        {"low pass below 0 with a broken order",
         [](settings& s) {
             // The rule needs both halves: a corner at or below 0 (-0.2) and an order that is not
             // whole (1.5).
             s.low_pass = filter{-0.2, 1.5};
         },
         "-lpfilter: with a corner frequency of 0 or below the order must be a whole number\n"},
        {"crater size",
         [](settings& s) {
             s.craters = true;
             s.crater_size = -1.0;
         },
         "-craters: the crater size must be greater than 0\n"},
        {"crater density",
         [](settings& s) {
             s.craters = true;
             s.crater_density = 1e10;
         },
         "-craters: the crater density gives more craters than can be counted\n"},
        {"TGA side", [](settings& s) { s.mesh_size = 65536; },
         "-mesh: a TGA file cannot describe a mesh wider than 65535; choose another -type\n"},
        {"edge and craters without wrap",
         [](settings& s) {
             s.edge = true;
             s.wrap = false;
             s.craters = true;
         },
         "-edge: with -wrapoff the craters stop at the border, so the repeated edge would not "
         "match; leave out one of them\n"},
    };
    // The ASSERT must come before st is dereferenced, since an accepted case has no status to
    // read; it also ends the test, so later entries are not run.
    for (const rule_case& c : cases) {
        settings s;
        c.set(s);
        const status st = validate(s);
        ASSERT_TRUE(st) << c.what;
        EXPECT_EQ(st->text(), c.text) << c.what;
        EXPECT_EQ(st->status, 1) << c.what;
    }
}

TEST(Validate, BoundariesThatPass) {
    settings s;
    s.mesh_size = 65535;  // the widest a TGA header describes
    // Both ends of the closed range [0..1] are used at once.
    s.peak = peak_place{1.0f, 0.0f};
    s.craters = true;
    s.crater_size = 106.0;  // at N = 16 within 16 meshes
    s.mesh_size = 16;
    // Ten bands is the most allowed; the table above shows eleven refused.
    s.bands.resize(10);
    EXPECT_FALSE(validate(s));
    // The default format is held to the TGA width limit, so the format has to change before a side
    // of 70000 can pass. The peak and the ten bands carry over from the first check.
    s.format = file_format::png;
    s.mesh_size = 70000;
    s.craters = false;
    EXPECT_FALSE(validate(s));
}

}  // namespace
