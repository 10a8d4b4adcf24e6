// The one output file of a run: large buffered writes to a file descriptor,
// every failure recorded, and a save that either completes or leaves the
// name as it was. A regular file (or a name that does not exist yet) is
// written to a temporary file in the same folder and renamed over the name
// once complete; devices and pipes are written directly.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace hevrit {

// Told when the temporary file of a save comes and goes. The library
// installs no signal handler of its own; a program that may be ended by a
// signal in the middle of a save removes the file named here then.
class temp_watch {
   public:
    // path lives until unwatch(path); several files may be watched at once.
    virtual void watch(const char* path) = 0;
    virtual void unwatch(const char* path) = 0;

   protected:
    ~temp_watch() = default;
};

class output_file {
   public:
    // Bytes gathered before each write to the system.
    static constexpr std::size_t buffer_size = std::size_t{1} << 20;

    // Opens name for writing; watch, when given, hears of the temporary
    // file. Returns null, with errno set, when neither a temporary file nor
    // the name itself can be opened.
    static std::unique_ptr<output_file> open(const std::string& name, temp_watch* watch = nullptr);

    ~output_file();  // an unfinished file is discarded
    output_file(const output_file&) = delete;
    output_file& operator=(const output_file&) = delete;

    // At least n (<= buffer_size) writable bytes at the current end; hand the
    // end of what was written to advance().
    char* room(std::size_t n) {
        if (static_cast<std::size_t>(limit_ - next_) < n) drain();
        return next_;
    }
    void advance(char* end) { next_ = end; }

    void put(unsigned char b) {
        char* at = room(1);
        *at = static_cast<char>(b);
        next_ = at + 1;
    }
    void write(const void* data, std::size_t n);

    // The position of the next byte written, from the start of the file.
    std::uint64_t tell() const {
        return flushed_ + static_cast<std::uint64_t>(next_ - buffer_.get());
    }
    // The size the file has once everything buffered is written.
    std::uint64_t size() const { return std::max(size_, tell()); }
    // Moves the write position as lseek does (SEEK_SET, SEEK_CUR, SEEK_END)
    // and returns the new position; -1, with the failure recorded, when the
    // output cannot seek. A move to where the next byte goes anyway keeps
    // the buffer, so a writer that only appends still writes in large
    // blocks. For writers whose library patches earlier bytes (TIFF).
    std::int64_t seek(std::int64_t offset, int whence);
    // False for outputs that cannot seek: pipes, sockets, terminals.
    bool seekable() const;

    // The temporary file the bytes go to until commit(); empty when the
    // name itself is written.
    const std::string& temp_path() const { return temp_path_; }

    // True once any write has failed; the bytes after it are dropped.
    bool failed() const { return error_ != 0; }
    // The errno of the first failure, 0 when none.
    int error() const { return error_; }

    // Writes what is buffered, closes the file and, for a temporary file,
    // renames it over the name. False, with error() set, when any step (or
    // any earlier write) failed; the temporary file is then removed.
    bool commit();

    // Closes the file and removes the temporary file, if any.
    void discard();

   private:
    output_file() = default;
    void drain();
    void fail(int err) {
        if (error_ == 0) error_ = err;
    }

    int fd_ = -1;
    temp_watch* watch_ = nullptr;
    std::string temp_path_;  // empty when the name is written directly
    std::string target_;     // what the temporary file is renamed to
    std::unique_ptr<char[]> buffer_;
    char* next_ = nullptr;
    char* limit_ = nullptr;
    std::uint64_t flushed_ = 0;  // the file offset the buffer starts at
    std::uint64_t size_ = 0;     // the end of what has been written so far
    int error_ = 0;
};

}  // namespace hevrit
