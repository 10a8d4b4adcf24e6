// A heightfield file made elsewhere, read a few lines at a time: the header
// is read and checked when the file is opened, the values come line after
// line in file order, and the checks of the whole file come after the last
// line. read_field reads a whole field through it; the distributed program
// reads it on one process and hands each process its lines, so no process
// needs room for more than its own share.
#pragma once

#include <cstddef>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>

#include "core/settings.h"
#include "input/nodata.h"
#include "input/read_field.h"

namespace hevrit {

// What a reader reads from and releases when it is done: the file opened,
// and for a pipe or device the bytes read from it, which the file then is
// a view of.
struct held_input {
    std::FILE* file = nullptr;
    unsigned char* memory = nullptr;

    held_input() = default;
    held_input(const held_input&) = delete;
    held_input& operator=(const held_input&) = delete;
    held_input(held_input&& o) noexcept : file(o.file), memory(o.memory) {
        o.file = nullptr;
        o.memory = nullptr;
    }
    held_input& operator=(held_input&& o) noexcept;
    ~held_input();
};

class field_reader {
   public:
    virtual ~field_reader() = default;
    field_reader(const field_reader&) = delete;
    field_reader& operator=(const field_reader&) = delete;

    // The side of the square field.
    int side() const { return side_; }
    // Whether the length of the file shows that it can hold every value the
    // header claims, so that room for all of them may be taken at once;
    // otherwise the room should grow as the lines come (a codec without a
    // known densest code could claim any size).
    bool size_proven() const { return size_proven_; }
    // The lines best read together (a TIFF's row of tiles), at least 1.
    std::size_t block_lines() const { return block_lines_; }

    // Reads the next count lines, side values each, line after line into
    // out: PNG and PGM values over their maximum, so 0..1; TIFF values as
    // stored. False on a refusal (failure() says why); nothing more can be
    // read then.
    virtual bool read(std::size_t count, float* out) = 0;
    // After the last line: reads what the file holds after its values and
    // makes the checks of the whole field; the georeference is known then.
    // False on a refusal.
    virtual bool finish() = 0;

    // Whether start_at can take the reader to any line, so that several
    // readers of the one file (one a process) may each read their own
    // lines: a TIFF read from a regular file; a file read into memory from
    // a pipe could not be opened again.
    bool reads_any_line() const { return any_line_ && held_.memory == nullptr; }
    // Where reads_any_line: moves to line first, at or after the lines read
    // so far, so that the next read gives it. The file's checks (finish)
    // then cover the lines read, and may cover some before first. False on
    // a refusal, and where the reader cannot.
    virtual bool start_at(std::size_t first) {
        (void)first;
        return false;
    }

    // The refusal of the read or finish that failed.
    const read_field_result& failure() const { return failure_; }
    // The refusal for want of memory to hold the field.
    read_field_result no_memory() const;
    // A GeoTIFF's georeferencing tags, after finish.
    const std::optional<georeference>& geo() const { return geo_; }
    // The value a GeoTIFF's GDAL_NODATA tag says marks cells that hold no
    // value; none without the tag. The reader hands such cells on as they
    // are: the caller sets them aside (set_aside_nodata).
    const std::optional<nodata_marker>& nodata() const { return nodata_; }
    // A refusal of the file for the reason why.
    read_field_result refusal(const std::string& why) const;

    // Keeps the input open as long as the reader lives.
    void hold(held_input in) { held_ = std::move(in); }

   protected:
    field_reader(std::string name, int side, bool size_proven, std::size_t block_lines)
        : name_(std::move(name)),
          side_(side),
          size_proven_(size_proven),
          block_lines_(block_lines) {}
    bool fail(read_field_result r) {
        failure_ = std::move(r);
        return false;
    }
    std::optional<georeference> geo_;
    std::optional<nodata_marker> nodata_;
    bool any_line_ = false;  // start_at works

   private:
    // Base members outlive the subclass's, so the input is closed after
    // the library state that reads it.
    held_input held_;
    std::string name_;
    int side_;
    bool size_proven_;
    std::size_t block_lines_;
    read_field_result failure_;
};

// A reader of the file named path, or the refusal of its header (see
// read_field for what is accepted).
struct opened_field {
    std::unique_ptr<field_reader> reader;
    read_field_result refusal;
};
opened_field open_field_reader(const std::string& path, int max_side);

}  // namespace hevrit
