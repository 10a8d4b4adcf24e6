// A strict check of a written heightfield of any format, told apart by its
// leading bytes (a raw file, which has none, by its size alone): the exact
// header layout, the exact size (no byte missing, none extra), every sample
// finite and inside the normalised range, and the range itself: a
// normalised field starts at exactly 0 and reaches 1 unless it is flat.
#pragma once

#include <tiffio.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "decoders.h"
#include "test_support.h"

namespace heightfield_check_detail {

inline std::uint32_t le32(const std::string& s, std::size_t at) {
    std::uint32_t v = 0;
    for (int i = 3; i >= 0; --i)
        v = (v << 8) | static_cast<unsigned char>(s[at + static_cast<std::size_t>(i)]);
    return v;
}

// Samples on the scale 0..1 plus what the format can hold of the top value:
// a 16-bit code of 0.99999994 is 65534, so the top is allowed that step.
struct samples {
    std::vector<double> v;
    double top_step = 0.0;
};

// The header lines of a PGM after the magic: comment lines, then the exact
// size line and maximum line. Moves at past them.
inline std::string pgm_header(const std::string& s, std::size_t& at, int n, const char* maxline) {
    while (at < s.size() && s[at] == '#') {
        const std::size_t end = s.find('\n', at);
        if (end == std::string::npos) return "unterminated comment";
        at = end + 1;
    }
    const std::string size_line = std::to_string(n) + " " + std::to_string(n) + "\n" + maxline;
    if (s.compare(at, size_line.size(), size_line) != 0) return "bad size or maximum line";
    at += size_line.size();
    return {};
}

// A run of text lines of n tokens, each followed by one blank, each line
// ended by "\n"; every token must be accepted by read_token.
template <class ReadToken>
std::string text_lines(const std::string& s, std::size_t at, int n, samples& out,
                       ReadToken read_token) {
    for (int line = 0; line < n; ++line) {
        for (int j = 0; j < n; ++j) {
            const std::size_t blank = s.find(' ', at);
            if (blank == std::string::npos || s.find('\n', at) < blank)
                return "short line " + std::to_string(line);
            double v = 0.0;
            if (!read_token(s.substr(at, blank - at), v))
                return "bad token '" + s.substr(at, blank - at) + "'";
            out.v.push_back(v);
            at = blank + 1;
        }
        if (at >= s.size() || s[at] != '\n') return "long line " + std::to_string(line);
        ++at;
    }
    if (at != s.size()) return "bytes after the last line";
    return {};
}

inline bool all_digits(const std::string& t) {
    if (t.empty()) return false;
    for (char c : t)
        if (c < '0' || c > '9') return false;
    return true;
}

// The shared decoders read PNG and TIFF; the judge adds its own demands.
inline std::string read_png(const std::filesystem::path& path, int n, samples& out) {
    const picture p = ::read_png(path);
    if (!p.error.empty()) return "libpng could not read it: " + p.error;
    if (p.width != n || p.height != n) return "not an n x n 16-bit grey image";
    if (p.trailing) return "bytes after IEND";
    for (std::uint32_t c : p.codes) out.v.push_back(static_cast<double>(c) / 65535.0);
    out.top_step = 1.0 / 65535.0;
    return {};
}

inline std::string read_tif(const std::filesystem::path& path, int n, samples& out) {
    TIFFSetErrorHandler(nullptr);
    TIFFSetWarningHandler(nullptr);
    const picture p = ::read_tif(path);
    if (!p.error.empty()) return "libtiff could not read it: " + p.error;
    if (p.width != n || p.height != n) return "not an n x n single-precision grey image";
    out.v.insert(out.v.end(), p.values.begin(), p.values.end());
    out.top_step = 1e-6;
    return {};
}

inline std::string decode(const std::filesystem::path& path, int n, samples& out,
                          std::string& format) {
    const std::string s = read_file(path);
    const auto un = static_cast<std::size_t>(n);
    if (s.compare(0, 8, "\x89PNG\r\n\x1a\n") == 0) {
        format = "png";
        return read_png(path, n, out);
    }
    if (s.compare(0, 4, std::string("II*\0", 4)) == 0 || s.compare(0, 4, "II+") == 0) {
        format = "tif";
        return read_tif(path, n, out);
    }
    if (s.compare(0, 3, "P2\n") == 0) {
        format = "pgm";
        std::size_t at = 3;
        if (std::string e = pgm_header(s, at, n, "65535\n"); !e.empty()) return e;
        out.top_step = 1.0 / 65535.0;
        return text_lines(s, at, n, out, [](const std::string& t, double& v) {
            if (!all_digits(t) || t.size() > 5) return false;
            const long code = std::strtol(t.c_str(), nullptr, 10);
            v = static_cast<double>(code) / 65535.0;
            return code <= 65535;
        });
    }
    if (s.compare(0, 3, "P5\n") == 0) {
        format = "pg8";
        std::size_t at = 3;
        if (std::string e = pgm_header(s, at, n, "255\n"); !e.empty()) return e;
        if (s.size() - at != un * un) return "raster of the wrong size";
        for (std::size_t k = at; k < s.size(); ++k)
            out.v.push_back(static_cast<unsigned char>(s[k]) / 255.0);
        out.top_step = 1.0 / 255.0;
        return {};
    }
    const std::string oct_header = "# name: land\n# type: matrix\n# rows: " + std::to_string(n) +
                                   "\n# columns: " + std::to_string(n) + "\n";
    if (s.compare(0, 2, "# ") == 0) {
        format = "oct";
        if (s.compare(0, oct_header.size(), oct_header) != 0) return "bad Octave header";
        out.top_step = 0.000005;
        // "%1.5f" of a value in 0..1: one digit, a point, five digits.
        return text_lines(s, oct_header.size(), n, out, [](const std::string& t, double& v) {
            if (t.size() != 7 || t[1] != '.' || !all_digits(t.substr(0, 1)) ||
                !all_digits(t.substr(2)))
                return false;
            v = std::strtod(t.c_str(), nullptr);
            return true;
        });
    }
    if (s.size() >= 25 && le32(s, 0) == 10) {
        format = "mat";
        if (le32(s, 4) != un || le32(s, 8) != un || le32(s, 12) != 0 || le32(s, 16) != 5 ||
            s.compare(20, 5, std::string("land\0", 5)) != 0)
            return "bad MAT header";
        if (s.size() != 25 + 4 * un * un) return "MAT file of the wrong size";
        for (std::size_t k = 25; k < s.size(); k += 4)
            out.v.push_back(static_cast<double>(std::bit_cast<float>(le32(s, k))));
        // The last rescale rounds its scale to single precision: the top may
        // miss 1 by a few units in the last place.
        out.top_step = 1e-6;
        return {};
    }
    const unsigned char tga_header[18] = {0,
                                          0,
                                          2,
                                          0,
                                          0,
                                          0,
                                          0,
                                          0,
                                          0,
                                          0,
                                          0,
                                          0,
                                          static_cast<unsigned char>(un & 255),
                                          static_cast<unsigned char>(un >> 8),
                                          static_cast<unsigned char>(un & 255),
                                          static_cast<unsigned char>(un >> 8),
                                          24,
                                          32};
    if (s.size() >= 18 && std::memcmp(s.data(), tga_header, 18) == 0) {
        format = "tga";
        if (s.size() != 18 + 3 * un * un) return "TGA file of the wrong size";
        for (std::size_t k = 18; k < s.size(); k += 3) {
            if (s[k] != 0) return "TGA blue byte not 0";
            out.v.push_back((static_cast<unsigned char>(s[k + 2]) * 256.0 +
                             static_cast<unsigned char>(s[k + 1])) /
                            65535.0);
        }
        out.top_step = 1.0 / 65535.0;
        return {};
    }
    // Raw 16-bit little-endian codes: no header, only the size to go by.
    if (s.size() == 2 * un * un) {
        format = "r16";
        for (std::size_t k = 0; k < s.size(); k += 2)
            out.v.push_back(
                (static_cast<unsigned char>(s[k + 1]) * 256.0 + static_cast<unsigned char>(s[k])) /
                65535.0);
        out.top_step = 1.0 / 65535.0;
        return {};
    }
    format = "?";
    return "no format recognised (" + std::to_string(s.size()) + " bytes)";
}

}  // namespace heightfield_check_detail

// Empty when path holds a complete, well-formed n x n heightfield whose
// samples are finite and in 0..1, starting at 0 and reaching 1 unless the
// field is flat at 0; otherwise what is wrong. format receives the word of
// the format recognised.
inline std::string check_heightfield(const std::filesystem::path& path, int n,
                                     std::string& format) {
    namespace d = heightfield_check_detail;
    d::samples got;
    if (std::string e = d::decode(path, n, got, format); !e.empty()) return format + ": " + e;
    if (got.v.size() != static_cast<std::size_t>(n) * static_cast<std::size_t>(n))
        return format + ": wrong sample count";
    double lo = got.v[0];
    double hi = got.v[0];
    for (double v : got.v) {
        if (!std::isfinite(v)) return format + ": a sample is not finite";
        if (v < 0.0 || v > 1.0 + got.top_step) return format + ": a sample is out of range";
        lo = std::fmin(lo, v);
        hi = std::fmax(hi, v);
    }
    if (lo != 0.0) return format + ": the smallest sample is not 0";
    if (hi != 0.0 && hi < 1.0 - got.top_step) return format + ": the largest sample is not 1";
    return {};
}
