// The preview and the normal map: colours and light direction, normals of
// flat and tilted ground in both green conventions, wrap-around, the
// reduction of wide fields, failures, and that a picture streamed line by
// line is the file made in parallel. Every picture is rgb_picture by libpng.
#include <gtest/gtest.h>
#include <png.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "decoders.h"
#include "output/formats.h"
#include "output/picture_file.h"
#include "output/picture_stream.h"
#include "test_support.h"

using namespace hevrit;

namespace {

using height_fn = std::function<float(std::int64_t x, std::int64_t y)>;

// The field h as a line source of side lines of side positions.
class function_lines final : public line_source {
   public:
    function_lines(height_fn h, std::int64_t side) : line_source(side, side), h_(std::move(h)) {}
    void get_window(std::span<const std::int64_t> lines, std::int64_t first, std::int64_t count,
                    float* out, std::size_t stride) const override {
        for (std::size_t k = 0; k < lines.size(); ++k)
            for (std::int64_t p = 0; p < count; ++p)
                out[k * stride + static_cast<std::size_t>(p)] = h_((first + p) % side(), lines[k]);
    }

   private:
    height_fn h_;
};

function_lines gatherer_of(height_fn h, std::int64_t side) {
    return function_lines(std::move(h), side);
}

// Blocks in reverse order on one thread: the file must not care.
const block_runner backwards{
    1, [](std::size_t blocks, const std::function<void(std::size_t, std::size_t)>& body) {
        for (std::size_t b = blocks; b-- > 0;) body(b, 0);
    }};

// Blocks taken in order by five threads, as the worker pool does.
const block_runner five_threads{
    5, [](std::size_t blocks, const std::function<void(std::size_t, std::size_t)>& body) {
        std::atomic<std::size_t> next{0};
        std::vector<std::thread> team;
        for (std::size_t t = 0; t < 5; ++t)
            team.emplace_back([&, t] {
                for (std::size_t b = next++; b < blocks; b = next++) body(b, t);
            });
        for (std::thread& t : team) t.join();
    }};

picture_settings settings_for(picture_kind kind, std::int64_t n, double relief = 8.0) {
    picture_settings s;
    s.kind = kind;
    s.period = s.side = n;
    s.relief = relief;
    return s;
}

rgb_picture make(const picture_settings& s, const height_fn& h, const scratch_dir& dir,
                 const std::string& name = "p.png") {
    const picture_outcome out =
        write_picture(picture_plan(s), (dir / name).string(), gatherer_of(h, s.side), backwards);
    EXPECT_TRUE(out.ok()) << out.error;
    return read_png_rgb(dir / name);
}

float hash_height(std::int64_t x, std::int64_t y) {
    std::uint32_t v = static_cast<std::uint32_t>(x * 73856093 ^ y * 19349663);
    v = (v ^ (v >> 13)) * 1274126177u;
    return static_cast<float>((v >> 8) & 0xffff) / 65535.0f;
}

int brightness(const rgb_picture& d, std::int64_t x, std::int64_t y) {
    return d.at(x, y, 0) + d.at(x, y, 1) + d.at(x, y, 2);
}

}  // namespace

TEST(Preview, OnePeakIsWhiteLitFromTheNorthWest) {
    scratch_dir dir;
    constexpr std::int64_t n = 48, px = 18, py = 27;
    // A cone standing on flat ground, its tip the only sample at 1.
    const height_fn cone = [](std::int64_t x, std::int64_t y) {
        const double dx = static_cast<double>(x - px), dy = static_cast<double>(y - py);
        const double r = std::sqrt(dx * dx + dy * dy);
        return static_cast<float>(std::max(0.0, 1.0 - r / 16.0));
    };
    const rgb_picture d = make(settings_for(picture_kind::preview, n), cone, dir);
    ASSERT_TRUE(d.ok);
    ASSERT_EQ(d.width, 48u);
    ASSERT_EQ(d.height, 48u);
    // The tip: white of the ramp's top under flat light.
    EXPECT_EQ(d.at(px, py, 0), d.at(px, py, 1));
    EXPECT_EQ(d.at(px, py, 1), d.at(px, py, 2));
    EXPECT_GT(d.at(px, py, 0), 180);
    // Flat low ground: green.
    EXPECT_GT(d.at(2, 2, 1), d.at(2, 2, 0));
    EXPECT_GT(d.at(2, 2, 1), d.at(2, 2, 2));
    // The face toward the north-west (up and left) is lit, the one toward
    // the south-east is in shade; the two faces across the light alike.
    EXPECT_GT(brightness(d, px - 6, py - 6), brightness(d, px + 6, py + 6) + 100);
    EXPECT_GT(brightness(d, px - 6, py), brightness(d, px + 6, py));
    EXPECT_GT(brightness(d, px, py - 6), brightness(d, px, py + 6));
    for (int k = 0; k < 3; ++k) EXPECT_EQ(d.at(px + 6, py - 6, k), d.at(px - 6, py + 6, k));

    // Below a water level the ground is blue, deeper darker; the tip stays.
    picture_settings wet = settings_for(picture_kind::preview, n);
    wet.water = 0.5;
    const rgb_picture w = make(wet, cone, dir, "wet.png");
    ASSERT_TRUE(w.ok);
    EXPECT_GT(w.at(2, 2, 2), w.at(2, 2, 0));
    EXPECT_GT(w.at(2, 2, 2), w.at(2, 2, 1));
    EXPECT_GT(brightness(w, px + 5, py), brightness(w, 2, 2));
    for (int k = 0; k < 3; ++k) EXPECT_EQ(w.at(px, py, k), d.at(px, py, k));
}

TEST(NormalMap, FlatGroundPointsStraightUp) {
    scratch_dir dir;
    for (const bool green_down : {false, true}) {
        for (const bool wrap : {true, false}) {
            picture_settings s = settings_for(picture_kind::normals, 40);
            s.green_down = green_down;
            s.wrap = wrap;
            const rgb_picture d = make(
                s, [](std::int64_t, std::int64_t) { return 0.375f; }, dir);
            ASSERT_TRUE(d.ok);
            for (std::size_t i = 0; i < d.rgb.size(); i += 3) {
                ASSERT_EQ(d.rgb[i], 128) << i;
                ASSERT_EQ(d.rgb[i + 1], 128) << i;
                ASSERT_EQ(d.rgb[i + 2], 255) << i;
            }
        }
    }
}

TEST(NormalMap, TiltedPlaneTiltsTheNormalAndGreenFollowsTheConvention) {
    scratch_dir dir;
    constexpr std::int64_t n = 33;
    // Planes do not wrap; the one-sided differences at the border give the
    // slope of the inside.
    auto plane = [&](bool along_lines, bool green_down) {
        picture_settings s = settings_for(picture_kind::normals, n, 8.0);
        s.wrap = false;
        s.green_down = green_down;
        const rgb_picture d = make(
            s,
            [along_lines](std::int64_t x, std::int64_t y) {
                return static_cast<float>(along_lines ? x : y) / 64.0f;
            },
            dir);
        EXPECT_TRUE(d.ok);
        for (std::size_t i = 3; i < d.rgb.size(); ++i) EXPECT_EQ(d.rgb[i], d.rgb[i % 3]) << i;
        return d;
    };
    // Rising to the right: the normal leans left (red below the middle).
    const rgb_picture right = plane(true, false);
    EXPECT_LT(right.at(0, 0, 0), 128);
    EXPECT_EQ(right.at(0, 0, 1), 128);
    EXPECT_LT(right.at(0, 0, 2), 255);
    EXPECT_EQ(plane(true, true).rgb, right.rgb);
    // Rising toward the bottom: the normal leans toward the top, which is
    // green up in the OpenGL convention and green down in the DirectX one.
    const rgb_picture gl = plane(false, false);
    const rgb_picture dx = plane(false, true);
    EXPECT_EQ(gl.at(0, 0, 0), 128);
    EXPECT_GT(gl.at(0, 0, 1), 128);
    EXPECT_LT(dx.at(0, 0, 1), 128);
    EXPECT_NEAR(gl.at(0, 0, 1) - 128, 128 - dx.at(0, 0, 1), 1);
    EXPECT_EQ(gl.at(0, 0, 2), dx.at(0, 0, 2));
    // The slope 1/64 times the relief 8: a normal of (0, 1/8, 1) normalised.
    EXPECT_EQ(gl.at(0, 0, 1), static_cast<int>((0.125 / std::sqrt(1.015625) + 1) * 127.5 + 0.5));
}

TEST(Pictures, SlopesWrapAroundTheBorderLikeTheField) {
    scratch_dir dir;
    constexpr std::int64_t n = 24, sx = 5, sy = 7;
    const height_fn field = [](std::int64_t x, std::int64_t y) {
        return hash_height(x % n, y % n);
    };
    const height_fn rolled = [&](std::int64_t x, std::int64_t y) {
        return field((x + sx) % n, (y + sy) % n);
    };
    for (const picture_kind kind : {picture_kind::preview, picture_kind::normals}) {
        const picture_settings s = settings_for(kind, n);
        const rgb_picture a = make(s, field, dir, "a.png");
        const rgb_picture b = make(s, rolled, dir, "b.png");
        ASSERT_TRUE(a.ok && b.ok);
        for (std::int64_t y = 0; y < n; ++y)
            for (std::int64_t x = 0; x < n; ++x)
                for (int k = 0; k < 3; ++k)
                    ASSERT_EQ(b.at(x, y, k), a.at((x + sx) % n, (y + sy) % n, k)) << x << " " << y;
        // With the border repeated, the last line and position repeat the
        // first, and the rest is the picture without it.
        picture_settings edge = s;
        edge.side = n + 1;
        const rgb_picture e = make(edge, field, dir, "e.png");
        ASSERT_TRUE(e.ok);
        ASSERT_EQ(e.width, static_cast<std::uint32_t>(n + 1));
        for (std::int64_t y = 0; y <= n; ++y)
            for (std::int64_t x = 0; x <= n; ++x)
                for (int k = 0; k < 3; ++k)
                    ASSERT_EQ(e.at(x, y, k), a.at(x % n, y % n, k)) << x << " " << y;
    }
}

TEST(Preview, WideFieldsAreAveragedDownTo2048) {
    scratch_dir dir;
    for (const std::int64_t side : {std::int64_t{100}, std::int64_t{2048}, std::int64_t{2049}}) {
        picture_settings s = settings_for(picture_kind::preview, side);
        const rgb_picture d = make(
            s, [](std::int64_t, std::int64_t) { return 0.25f; }, dir);
        ASSERT_TRUE(d.ok);
        EXPECT_EQ(d.width, static_cast<std::uint32_t>(std::min<std::int64_t>(side, 2048)));
        EXPECT_EQ(d.height, d.width);
        // Even ground averages to itself.
        for (std::size_t i = 3; i < d.rgb.size(); ++i) ASSERT_EQ(d.rgb[i], d.rgb[i % 3]);
    }
    // 3072 samples to 2048 pixels: each pixel covers one and a half samples.
    // All under water, whose colour is linear in the depth and unshaded, and
    // varying along the lines only: pixel c is the area-weighted mean of
    // samples 1.5c .. 1.5c + 1.5.
    constexpr std::int64_t side = 3072;
    picture_settings s = settings_for(picture_kind::preview, side);
    s.water = 0.9;
    auto h = [](std::int64_t x) { return static_cast<float>(x % 97) / 120.0f; };
    const rgb_picture d = make(
        s, [&](std::int64_t x, std::int64_t) { return h(x); }, dir);
    ASSERT_TRUE(d.ok);
    ASSERT_EQ(d.width, 2048u);
    const double shallow[3] = {108, 166, 206}, deep[3] = {22, 56, 124};
    auto colour = [&](std::int64_t x, int k) {
        const double u = (0.9 - static_cast<double>(h(x))) / 0.9;
        return shallow[k] + (deep[k] - shallow[k]) * u;
    };
    for (std::int64_t c = 0; c < 2048; c += 7) {
        double sum[3] = {0, 0, 0};
        for (int k = 0; k < 3; ++k) {
            // Sample x covers [x, x + 1), pixel c covers [1.5 c, 1.5 c + 1.5).
            for (std::int64_t x = 3 * c / 2; x < (3 * c + 3 + 1) / 2; ++x) {
                const double lo =
                    std::max<double>(static_cast<double>(x), 1.5 * static_cast<double>(c));
                const double hi = std::min<double>(static_cast<double>(x + 1),
                                                   1.5 * static_cast<double>(c) + 1.5);
                sum[k] += (hi - lo) * colour(x, k);
            }
            EXPECT_NEAR(d.at(c, 0, k), sum[k] / 1.5, 1.0) << c << " " << k;
            EXPECT_EQ(d.at(c, 0, k), d.at(c, 2047, k));
        }
    }
}

TEST(Pictures, StreamedLineByLineIsTheFileMadeInParallel) {
    scratch_dir dir;
    struct shape {
        picture_kind kind;
        std::int64_t n;
        bool edge, wrap, green_down;
    };
    const shape shapes[] = {
        {picture_kind::normals, 37, false, true, false},
        {picture_kind::normals, 37, true, true, true},
        {picture_kind::normals, 64, false, false, false},
        {picture_kind::normals, 1, true, true, false},
        {picture_kind::preview, 37, true, true, false},
        {picture_kind::preview, 50, false, false, false},
        {picture_kind::preview, 2100, true, true, false},
        {picture_kind::preview, 1, false, true, false},
    };
    for (const shape& sh : shapes) {
        picture_settings s = settings_for(sh.kind, sh.n);
        s.side = sh.n + (sh.edge ? 1 : 0);
        s.wrap = sh.wrap;
        s.green_down = sh.green_down;
        s.water = sh.kind == picture_kind::preview ? 0.2 : 0.0;
        const height_fn field = [&](std::int64_t x, std::int64_t y) {
            return hash_height(x % sh.n, y % sh.n);
        };
        const picture_plan plan(s);
        ASSERT_TRUE(write_picture(plan, (dir / "parallel.png").string(), gatherer_of(field, s.side),
                                  five_threads)
                        .ok());
        ASSERT_TRUE(write_picture(plan, (dir / "backwards.png").string(),
                                  gatherer_of(field, s.side), backwards)
                        .ok());
        picture_stream stream(plan, (dir / "streamed.png").string());
        std::vector<float> line(static_cast<std::size_t>(s.side));
        for (const std::int64_t i : stream_order(s)) {
            for (std::int64_t x = 0; x < s.side; ++x)
                line[static_cast<std::size_t>(x)] = field(x, i);
            stream.take(i, line.data());
        }
        ASSERT_TRUE(stream.finish().ok());
        const std::string a = read_file(dir / "parallel.png");
        EXPECT_EQ(a, read_file(dir / "streamed.png")) << sh.n << " " << sh.edge;
        EXPECT_EQ(a, read_file(dir / "backwards.png")) << sh.n << " " << sh.edge;
        EXPECT_TRUE(read_png_rgb(dir / "parallel.png").ok);
    }
}

TEST(Pictures, WriteFailuresLeaveNothingUnderTheName) {
    scratch_dir dir;
    const picture_settings s = settings_for(picture_kind::normals, 600);
    const picture_plan plan(s);
    const function_lines field = gatherer_of(hash_height, s.side);
    const std::string missing = (dir / "no-such-folder" / "n.png").string();

    const picture_outcome not_opened = write_picture(plan, missing, field, backwards);
    EXPECT_TRUE(not_opened.opening);
    EXPECT_EQ(not_opened.error, ENOENT);
    const picture_outcome full = write_picture(plan, "/dev/full", field, backwards);
    EXPECT_FALSE(full.opening);
    EXPECT_EQ(full.error, ENOSPC);

    picture_stream stream_not_opened(plan, missing);
    EXPECT_EQ(stream_not_opened.finish().error, ENOENT);
    picture_stream stream_full(plan, "/dev/full");
    std::vector<float> line(600);
    for (const std::int64_t i : stream_order(s)) {
        for (std::int64_t x = 0; x < 600; ++x)
            line[static_cast<std::size_t>(x)] = hash_height(x, i);
        stream_full.take(i, line.data());
    }
    EXPECT_EQ(stream_full.finish().error, ENOSPC);
    EXPECT_TRUE(names_in(dir.path()).empty());
}

// The bytes of both pictures of a fixed field, pinned: the same on every
// machine the suite runs on, emulated ones included.
TEST(PictureBits, PinnedPictures) {
    scratch_dir dir;
    struct pinned {
        picture_kind kind;
        std::int64_t side;
        bool wrap, green_down;
        double water;
        std::uint64_t hash;
    };
    const pinned cases[] = {
        {picture_kind::preview, 97, true, false, 0.0, 15749723801180292625u},
        {picture_kind::preview, 97, false, false, 0.3, 1218156457449409179u},
        {picture_kind::normals, 97, true, false, 0.0, 7230542479921685955u},
        {picture_kind::normals, 97, false, true, 0.0, 4364654615278569806u},
    };
    const height_fn smooth = [](std::int64_t x, std::int64_t y) {
        // Smooth hills from a few integer waves, plus a little noise.
        const auto tri = [](std::int64_t v, std::int64_t p) {
            const std::int64_t m = ((v % p) + p) % p;
            return static_cast<double>(m < p / 2 ? m : p - m) / static_cast<double>(p / 2);
        };
        const double h = 0.45 * tri(x, 97) + 0.35 * tri(y + 2 * x, 97) +
                         0.15 * static_cast<double>(hash_height(x % 97, y % 97));
        return static_cast<float>(h / 0.95);
    };
    for (const pinned& c : cases) {
        picture_settings s = settings_for(c.kind, c.side, 12.5);
        s.wrap = c.wrap;
        s.green_down = c.green_down;
        s.water = c.water;
        make(s, smooth, dir);
        std::uint64_t h = 14695981039346656037ull;
        for (const char ch : read_file(dir / "p.png")) {
            h ^= static_cast<unsigned char>(ch);
            h *= 1099511628211ull;
        }
        EXPECT_EQ(h, c.hash) << static_cast<int>(c.kind) << " " << c.wrap;
    }
}

// Whole runs of the program with pictures.

namespace {

// The position of the largest sample of a 16-bit grey PNG.
bool peak_of(const std::filesystem::path& p, std::int64_t& px, std::int64_t& py) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, p.c_str())) return false;
    image.format = PNG_FORMAT_LINEAR_Y;
    std::vector<std::uint16_t> v(PNG_IMAGE_SIZE(image) / 2);
    if (!png_image_finish_read(&image, nullptr, v.data(), 0, nullptr)) return false;
    const auto at = static_cast<std::int64_t>(std::max_element(v.begin(), v.end()) - v.begin());
    px = at % image.width;
    py = at / image.width;
    return true;
}

const std::string pictures_written =
    "saving...file written\npreview...file written\nnormal map...file written\n";

bool ends_with(const std::string& s, const std::string& tail) {
    return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

}  // namespace

TEST(PictureRuns, EveryTypeGivesTheSamePictures) {
    std::string preview, normals;
    for (const format_info& f : formats) {
        scratch_dir dir;
        const run_result r = run_hevrit(
            {"-m", "24", "-s", "3", "-t", f.word, "-n", "f", "-pr", "p.png", "-no", "n.png"},
            dir.path());
        ASSERT_EQ(r.status, 0) << f.word << r.err;
        EXPECT_EQ(r.err, "");
        EXPECT_TRUE(ends_with(r.out, pictures_written)) << r.out;
        EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"f", "n.png", "p.png"}));
        for (const char* name : {"p.png", "n.png"}) {
            const rgb_picture d = read_png_rgb(dir / name);
            EXPECT_TRUE(d.ok) << name;
            EXPECT_EQ(d.width, 24u);
            EXPECT_EQ(d.height, 24u);
        }
        if (preview.empty()) {
            preview = read_file(dir / "p.png");
            normals = read_file(dir / "n.png");
        }
        EXPECT_TRUE(read_file(dir / "p.png") == preview) << f.word;
        EXPECT_TRUE(read_file(dir / "n.png") == normals) << f.word;
    }
}

TEST(PictureRuns, PeakAndEdgeShowTheWrittenField) {
    scratch_dir dir;
    constexpr std::int64_t n = 32;
    const std::vector<std::string> base = {"-m", "32", "-s", "3", "-t", "png"};
    auto run = [&](const std::string& tag, std::vector<std::string> more) {
        std::vector<std::string> args = base;
        args.insert(args.end(), {"-n", tag + ".png", "-pr", tag + "p.png", "-no", tag + "n.png"});
        args.insert(args.end(), more.begin(), more.end());
        const run_result r = run_hevrit(args, dir.path());
        EXPECT_EQ(r.status, 0) << r.err;
    };
    run("a", {});
    run("b", {"-peak", "0.5", "0.5", "-edge"});
    // Where the peak was: the shift that brings it to the middle.
    std::int64_t px = 0, py = 0;
    ASSERT_TRUE(peak_of(dir / "a.png", px, py));
    const std::int64_t sx = px - n / 2, sy = py - n / 2;
    for (const char* kind : {"p.png", "n.png"}) {
        const rgb_picture a = read_png_rgb(dir / (std::string("a") + kind));
        const rgb_picture b = read_png_rgb(dir / (std::string("b") + kind));
        ASSERT_TRUE(a.ok && b.ok);
        ASSERT_EQ(b.width, static_cast<std::uint32_t>(n + 1));
        for (std::int64_t y = 0; y <= n; ++y)
            for (std::int64_t x = 0; x <= n; ++x)
                for (int k = 0; k < 3; ++k)
                    ASSERT_EQ(b.at(x, y, k),
                              a.at(((x + sx) % n + n) % n, ((y + sy) % n + n) % n, k))
                        << kind << " " << x << " " << y;
    }
}

TEST(PictureRuns, WriteFailuresGiveTheMessageAndLeaveNoPicture) {
    struct failure {
        const char* what;
        std::vector<std::string> args;
        std::string err;
        std::vector<std::string> files;  // what the folder holds afterwards
        std::string out_tail = "...\n";
    };
    const failure failures[] = {
        {"missing folder",
         {"-m", "16", "-s", "1", "-pr", "no/such/p.png", "-no", "n.png"},
         "Couldn't open preview file: No such file or directory\n",
         {"output.tga"}},
        {"full device",
         {"-m", "16", "-s", "1", "-pr", "p.png", "-no", "/dev/full"},
         "Couldn't write normal map file: No space left on device\n",
         {"output.tga", "p.png"}},
        // A file-size limit, as a full or quota-bound file system: the 16 KiB
        // heightfield fits, the normal map does not.
        {"file too large",
         {"bash", "-c", "trap '' XFSZ; ulimit -f 24; exec \"$0\" \"$@\"", hevrit_binary(), "-m",
          "128", "-s", "1", "-t", "pg8", "-no", "n.png"},
         "Couldn't write normal map file: File too large\n",
         {"output.pgm"}},
        // The pictures are made while the field is written, and land only
        // after it.
        {"heightfield not written",
         {"-m", "64", "-s", "1", "-n", "/dev/full", "-pr", "p.png", "-no", "n.png"},
         "Couldn't write output file: No space left on device\n",
         {},
         "saving..."},
    };
    for (const failure& c : failures) {
        SCOPED_TRACE(c.what);
        scratch_dir dir;
        const run_result r = c.args.front() == "bash" ? run_command(c.args, dir.path())
                                                      : run_hevrit(c.args, dir.path());
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, c.err);
        EXPECT_TRUE(ends_with(r.out, c.out_tail)) << r.out;
        EXPECT_EQ(names_in(dir.path()), c.files);
    }
}
