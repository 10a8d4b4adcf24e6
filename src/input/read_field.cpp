// Opening a heightfield file made elsewhere: the one descriptor opened is
// the only one read, a pipe or device is read whole into memory first (the
// readers need to seek and to know the length), and the first bytes choose
// the reader.
#include "input/read_field.h"

#include <png.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "input/field_reader.h"
#include "input/readers.h"

namespace hevrit {

namespace input {

read_field_result refuse(const source& in, const std::string& why) {
    read_field_result r;
    r.message = "-from: " + in.name + ": " + why + "\n";
    return r;
}

// A side of 0 stands for a size not yet known, so the message then speaks of the file instead of
// naming a field.
read_field_result no_memory(const source& in, std::uint64_t side) {
    read_field_result r =
        refuse(in, side == 0 ? std::string("there is not enough memory to read the file")
                             : "there is not enough memory for a " + std::to_string(side) + " x " +
                                   std::to_string(side) + " field");
    // Lets a caller tell want of memory from a fault in the file, since ok is false in both cases.
    r.out_of_memory = true;
    return r;
}

// Runs of spaces and control characters become one space, and those at either end are dropped:
// "a\n\t b " gives "a b". The cast to unsigned char keeps bytes from 0x80 up, which a signed char
// would put below 0x20.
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

// The null reader is what marks a refusal; read_all and open_holding test for it before using the
// reader.
opened_field refused(read_field_result r) {
    return {nullptr, std::move(r)};
}

read_field_result read_all(opened_field opened) {
    if (!opened.reader) return std::move(opened.refusal);
    field_reader& reader = *opened.reader;
    const auto w = static_cast<std::size_t>(reader.side());
    read_field_result r;
    r.side = reader.side();
    // Room for the first lines lines; false when there is no memory. A file
    // whose size is not proven gets room as its lines come, doubling.
    auto hold_lines = [&r, w](std::size_t lines) {
        // With w = 100 and one line a block, the room grows to 100, 200, 400, 800 values and so
        // on, capped at w * w = 10000. Doubling keeps the copying low, and a file that ends early
        // never costs the whole field.
        const std::size_t want = std::min(lines, w) * w;
        if (r.heights.size() >= want) return true;
        try {
            if (r.heights.capacity() < want)
                r.heights.reserve(std::min(w * w, std::max(want, 2 * r.heights.capacity())));
            r.heights.resize(want);
        } catch (const std::bad_alloc&) {
            return false;
        }
        return true;
    };
    if (reader.size_proven() && !hold_lines(w)) return reader.no_memory();
    const std::size_t block = reader.block_lines();
    // The last block may be short: with w = 100 and blocks of 16 lines, y = 96 leaves a count of
    // 4. The block must be at least 1 line, or y would never advance.
    for (std::size_t y = 0; y < w; y += block) {
        const std::size_t count = std::min(block, w - y);
        // Must come before heights.data() is taken for the read, as growing the vector can move
        // its values.
        if (!hold_lines(y + count)) return reader.no_memory();
        if (!reader.read(count, r.heights.data() + y * w)) return reader.failure();
    }
    if (!reader.finish()) return reader.failure();
    // Marked cells can be replaced only now that every line is in, because their substitute is the
    // lowest of all the other heights.
    if (const std::optional<nodata_marker>& nodata = reader.nodata()) {
        if (!set_aside_nodata(r.heights, *nodata, r.nodata_cells))
            return reader.refusal("every cell of the TIFF image holds its no-data value " +
                                  nodata->text);
        if (!r.nodata_cells.empty()) r.nodata = nodata->text;
    }
    r.geo = reader.geo();
    r.ok = true;
    return r;
}

// An empty string means the shape is accepted. After that the side fits an int and width * height
// cannot overflow, which the PGM opener relies on when it multiplies them.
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

// The source is left with null pointers, so its own destructor releases nothing. Without the test
// for self-assignment, the file would be closed and the buffer freed before being taken over.
held_input& held_input::operator=(held_input&& o) noexcept {
    if (this != &o) {
        this->~held_input();
        file = o.file;
        memory = o.memory;
        o.file = nullptr;
        o.memory = nullptr;
    }
    return *this;
}

// The stream is closed before the buffer is freed, because a stream from fmemopen reads from that
// buffer. For a regular file memory is null, which free accepts.
held_input::~held_input() {
    if (file) std::fclose(file);
    file = nullptr;
    std::free(memory);
    memory = nullptr;
}

read_field_result field_reader::refusal(const std::string& why) const {
    return input::refuse(input::source{nullptr, 0, name_}, why);
}

read_field_result field_reader::no_memory() const {
    return input::no_memory(input::source{nullptr, 0, name_}, static_cast<std::uint64_t>(side_));
}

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

// Each test first checks that enough bytes were read. The TIFF number is 42, or 43 for BigTIFF,
// and its zero byte comes last after "II" (low byte first) and first after "MM".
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

opened_field open_kind(kind k, const source& in, int max_side) {
    switch (k) {
        case kind::png:
            return input::open_png(in, max_side);
        case kind::tiff:
            return input::open_tiff(in, max_side);
        case kind::pgm_text:
        case kind::pgm_binary:
            // The PGM reader expects the width next, so the two bytes of "P2" or "P5" are skipped.
            if (std::fseek(in.file, 2, SEEK_SET) != 0)
                return input::refused(
                    input::refuse(in, "the file cannot be read again from its start"));
            return input::open_pgm(in, k == kind::pgm_binary, max_side);
        case kind::unknown:
            break;
    }
    return input::refused(
        input::refuse(in, "not a 16-bit grey PNG, a PGM or a 32-bit float TIFF file"));
}

// The reader of k on in, holding the input once it is open.
opened_field open_holding(kind k, const source& in, int max_side, held_input held) {
    // When the opening is refused, held still owns the input and closes it on return. Moving held
    // into the reader leaves the FILE pointer copied from in valid, since the stream itself stays
    // where it is.
    opened_field opened = open_kind(k, in, max_side);
    if (opened.reader) opened.reader->hold(std::move(held));
    return opened;
}

}  // namespace

opened_field open_field_reader(const std::string& path, int max_side) {
    const source named{nullptr, 0, path};
    auto refuse = [&named](const std::string& why) {
        return input::refused(input::refuse(named, why));
    };
    file_ptr f(std::fopen(path.c_str(), "rb"));
    if (!f) return refuse(std::string("cannot open the file: ") + std::strerror(errno));
    struct stat st {};
    if (fstat(fileno(f.get()), &st) != 0)
        return refuse(std::string("cannot read the file: ") + std::strerror(errno));
    if (S_ISDIR(st.st_mode))
        return refuse(std::string("cannot read the file: ") + std::strerror(EISDIR));
    unsigned char magic[8] = {};
    const std::size_t got = std::fread(magic, 1, sizeof magic, f.get());
    if (got == 0 && std::ferror(f.get()))
        return refuse(std::string("cannot read the file: ") + std::strerror(errno));
    if (got == 0) return refuse("the file is empty");
    const kind k = sniff(magic, got);
    // An unknown kind is refused before a pipe is read whole. That path never touches the file, so
    // named with its null pointer will do.
    if (k == kind::unknown) return open_kind(k, named, max_side);
    if (S_ISREG(st.st_mode)) {
        if (std::fseek(f.get(), 0, SEEK_SET) != 0)
            return refuse("the file cannot be read again from its start");
        // Built before f.release(), after which f.get() would give null.
        const source in{f.get(), static_cast<std::uint64_t>(st.st_size), path};
        held_input held;
        held.file = f.release();
        return open_holding(k, in, max_side, std::move(held));
    }
    // A pipe, socket or device reads once: hold it whole, so that the
    // readers see the same bytes a regular file would give them.
    std::size_t size = got;
    std::size_t capacity = 1 << 16;
    std::unique_ptr<unsigned char, memory_freer> data(
        static_cast<unsigned char*>(std::malloc(capacity)));
    if (!data) return input::refused(input::no_memory(named, 0));
    std::memcpy(data.get(), magic, got);
    for (;;) {
        // From 64 KiB, sixteen doublings reach 4 GiB; a buffer filled at that size is refused,
        // even if the stream ends exactly there.
        if (size == capacity) {
            if (capacity >= largest_stream)
                return refuse(
                    "a pipe or device is read into memory whole, and this one holds 4 GiB or "
                    "more; give a regular file");
            const std::size_t grown = capacity * 2;
            // On failure the old block stays with data, which frees it. On success realloc has
            // already disposed of the old block, so data must let go of it without freeing before
            // it takes the new one.
            auto* bigger = static_cast<unsigned char*>(std::realloc(data.get(), grown));
            if (!bigger) return input::refused(input::no_memory(named, 0));
            (void)data.release();
            data.reset(bigger);
            capacity = grown;
        }
        const std::size_t n = std::fread(data.get() + size, 1, capacity - size, f.get());
        size += n;
        // There is room left at this point, so reading nothing means the end of the stream or an
        // error.
        if (n == 0) {
            if (std::ferror(f.get()))
                return refuse(std::string("cannot read the file: ") + std::strerror(errno));
            break;
        }
    }
    f.reset();
    // The stream reads straight from data's buffer without copying it, so both go into held
    // together and the buffer outlives the stream.
    file_ptr memory(fmemopen(data.get(), size, "rb"));
    if (!memory) return input::refused(input::no_memory(named, 0));
    const source in{memory.get(), size, path};
    held_input held;
    held.file = memory.release();
    held.memory = data.release();
    return open_holding(k, in, max_side, std::move(held));
}

read_field_result read_field(const std::string& path, int max_side) {
    return input::read_all(open_field_reader(path, max_side));
}

}  // namespace hevrit
