// Opening a heightfield file made elsewhere: the one descriptor opened is
// the only one read, a pipe or device is read whole into memory first (the
// readers need to seek and to know the length), and the first bytes choose
// the reader.
#include "input/read_field.h"

#include <png.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "input/readers.h"

namespace hevrit {

namespace input {

read_field_result refuse(const source& in, const std::string& why) {
    read_field_result r;
    r.message = "-from: " + in.name + ": " + why + "\n";
    return r;
}

read_field_result no_memory(const source& in, std::uint64_t side) {
    read_field_result r =
        refuse(in, side == 0 ? std::string("there is not enough memory to read the file")
                             : "there is not enough memory for a " + std::to_string(side) + " x " +
                                   std::to_string(side) + " field");
    r.out_of_memory = true;
    return r;
}

std::string one_line(const std::string& text) {
    std::string out;
    for (char c : text) {
        const bool blank = static_cast<unsigned char>(c) < 0x20 || c == ' ' || c == 0x7F;
        if (!blank)
            out += c;
        else if (!out.empty() && out.back() != ' ')
            out += ' ';
    }
    while (!out.empty() && out.back() == ' ') out.pop_back();
    return out;
}

std::string check_shape(std::uint64_t width, std::uint64_t height, int max_side) {
    if (width == 0 || height == 0) return "the image is empty";
    if (width != height)
        return "the image is " + std::to_string(width) + " x " + std::to_string(height) +
               "; a heightfield must be square";
    if (width > static_cast<std::uint64_t>(max_side))
        return "the side " + std::to_string(width) + " is larger than " + std::to_string(max_side) +
               ", the largest that can be read";
    return {};
}

}  // namespace input

namespace {

using input::source;

struct file_closer {
    void operator()(std::FILE* f) const { std::fclose(f); }
};
using file_ptr = std::unique_ptr<std::FILE, file_closer>;

struct memory_freer {
    void operator()(unsigned char* p) const { std::free(p); }
};

// The longest pipe or device read: it is held in memory whole while read.
constexpr std::uint64_t largest_stream = std::uint64_t{4} << 30;

enum class kind { png, tiff, pgm_text, pgm_binary, unknown };

kind sniff(const unsigned char* magic, std::size_t got) {
    if (got >= 8 && png_sig_cmp(magic, 0, 8) == 0) return kind::png;
    if (got >= 4 && ((magic[0] == 'I' && magic[1] == 'I' && (magic[2] == 42 || magic[2] == 43) &&
                      magic[3] == 0) ||
                     (magic[0] == 'M' && magic[1] == 'M' && magic[2] == 0 &&
                      (magic[3] == 42 || magic[3] == 43))))
        return kind::tiff;
    if (got >= 3 && magic[0] == 'P' && (magic[1] == '2' || magic[1] == '5'))
        return magic[1] == '5' ? kind::pgm_binary : kind::pgm_text;
    return kind::unknown;
}

read_field_result read_kind(kind k, const source& in, int max_side) {
    switch (k) {
        case kind::png:
            return input::read_png(in, max_side);
        case kind::tiff:
            return input::read_tiff(in, max_side);
        case kind::pgm_text:
        case kind::pgm_binary:
            if (std::fseek(in.file, 2, SEEK_SET) != 0)
                return input::refuse(in, "the file cannot be read again from its start");
            return input::read_pgm(in, k == kind::pgm_binary, max_side);
        case kind::unknown:
            break;
    }
    return input::refuse(in, "not a 16-bit grey PNG, a PGM or a 32-bit float TIFF file");
}

}  // namespace

read_field_result read_field(const std::string& path, int max_side) {
    const source named{nullptr, 0, path};
    file_ptr f(std::fopen(path.c_str(), "rb"));
    if (!f)
        return input::refuse(named, std::string("cannot open the file: ") + std::strerror(errno));
    struct stat st {};
    if (fstat(fileno(f.get()), &st) != 0)
        return input::refuse(named, std::string("cannot read the file: ") + std::strerror(errno));
    if (S_ISDIR(st.st_mode))
        return input::refuse(named, std::string("cannot read the file: ") + std::strerror(EISDIR));
    unsigned char magic[8] = {};
    const std::size_t got = std::fread(magic, 1, sizeof magic, f.get());
    if (got == 0 && std::ferror(f.get()))
        return input::refuse(named, std::string("cannot read the file: ") + std::strerror(errno));
    if (got == 0) return input::refuse(named, "the file is empty");
    const kind k = sniff(magic, got);
    if (k == kind::unknown) return read_kind(k, named, max_side);
    if (S_ISREG(st.st_mode)) {
        if (std::fseek(f.get(), 0, SEEK_SET) != 0)
            return input::refuse(named, "the file cannot be read again from its start");
        return read_kind(k, source{f.get(), static_cast<std::uint64_t>(st.st_size), path},
                         max_side);
    }
    // A pipe, socket or device reads once: hold it whole, so that the
    // readers see the same bytes a regular file would give them.
    std::size_t size = got;
    std::size_t capacity = 1 << 16;
    std::unique_ptr<unsigned char, memory_freer> data(
        static_cast<unsigned char*>(std::malloc(capacity)));
    if (!data) return input::no_memory(named, 0);
    std::memcpy(data.get(), magic, got);
    for (;;) {
        if (size == capacity) {
            if (capacity >= largest_stream)
                return input::refuse(named,
                                     "a pipe or device is read into memory whole, and this one "
                                     "holds 4 GiB or more; give a regular file");
            const std::size_t grown = capacity * 2;
            auto* bigger = static_cast<unsigned char*>(std::realloc(data.get(), grown));
            if (!bigger) return input::no_memory(named, 0);
            (void)data.release();
            data.reset(bigger);
            capacity = grown;
        }
        const std::size_t n = std::fread(data.get() + size, 1, capacity - size, f.get());
        size += n;
        if (n == 0) {
            if (std::ferror(f.get()))
                return input::refuse(named,
                                     std::string("cannot read the file: ") + std::strerror(errno));
            break;
        }
    }
    f.reset();
    file_ptr memory(fmemopen(data.get(), size, "rb"));
    if (!memory) return input::no_memory(named, 0);
    return read_kind(k, source{memory.get(), size, path}, max_side);
}

}  // namespace hevrit
