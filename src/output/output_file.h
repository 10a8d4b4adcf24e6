// The one output file of a run: large buffered writes to a file descriptor,
// every failure recorded, and a save that either completes or leaves the
// name as it was. A regular file (or a name that does not exist yet) is
// written to a temporary file in the same folder and renamed over the name
// once complete; devices and pipes are written directly.
#pragma once

#include <cstddef>
#include <memory>
#include <string>

class output_file {
   public:
    // Bytes gathered before each write to the system.
    static constexpr std::size_t buffer_size = std::size_t{1} << 20;

    // Opens name for writing. Returns null, with errno set, when neither a
    // temporary file nor the name itself can be opened.
    static std::unique_ptr<output_file> open(const std::string& name);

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

    // Bytes handed to the file so far, written or still buffered.
    std::size_t size() const { return written_ + static_cast<std::size_t>(next_ - buffer_.get()); }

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
    std::string temp_path_;  // empty when the name is written directly
    std::string target_;     // what the temporary file is renamed to
    std::unique_ptr<char[]> buffer_;
    char* next_ = nullptr;
    char* limit_ = nullptr;
    std::size_t written_ = 0;  // bytes drained from the buffer
    int error_ = 0;
};
