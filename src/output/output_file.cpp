// Opening, buffering, committing and discarding the output file. While a
// temporary file exists the caller's watch knows its name, so a program
// ended by a signal can remove it and leave nothing behind but what was
// there before.
#include "output/output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>

namespace hevrit {

namespace {

// The permission bits a file created now would get.
mode_t new_file_mode() {
    const mode_t mask = umask(0);
    umask(mask);
    return static_cast<mode_t>(0666 & ~mask);
}

// Where the temporary file goes: the regular file the name stands for (the
// target of a symbolic link, so the link survives), or the name itself when
// nothing is there yet. Empty when the name is a device, a pipe, a folder, a
// dangling link or a file without write permission, which are opened
// directly.
std::string replaceable_target(const std::string& name) {
    struct stat st {};
    if (stat(name.c_str(), &st) == 0) {
        // A file this process may not write is not replaced either: the
        // direct open then fails as it would without the temporary file.
        if (!S_ISREG(st.st_mode) || access(name.c_str(), W_OK) != 0) return {};
        struct stat lst {};
        if (lstat(name.c_str(), &lst) == 0 && S_ISLNK(lst.st_mode)) {
            char* resolved = realpath(name.c_str(), nullptr);
            if (!resolved) return {};
            std::string target(resolved);
            std::free(resolved);
            return target;
        }
        return name;
    }
    if (errno != ENOENT) return {};
    struct stat lst {};
    if (lstat(name.c_str(), &lst) == 0) return {};  // a dangling link
    return name;
}

}  // namespace

std::unique_ptr<output_file> output_file::open(const std::string& name, temp_watch* watch) {
    std::unique_ptr<output_file> f(new output_file);
    f->watch_ = watch;
    f->buffer_ = std::make_unique_for_overwrite<char[]>(buffer_size);
    f->next_ = f->buffer_.get();
    f->limit_ = f->next_ + buffer_size;

    const std::string target = replaceable_target(name);
    if (!target.empty()) {
        const std::size_t slash = target.rfind('/');
        const std::size_t base = slash == std::string::npos ? 0 : slash + 1;
        std::string temp = target.substr(0, base) + "." + target.substr(base) + ".XXXXXX";
        const int fd = mkostemp(temp.data(), O_CLOEXEC);
        if (fd >= 0) {
            f->fd_ = fd;
            f->temp_path_ = std::move(temp);
            f->target_ = target;
            if (watch) watch->watch(f->temp_path_.c_str());
            // mkostemp makes the file private; the result is to look like
            // any file this process creates.
            if (fchmod(fd, new_file_mode()) != 0) f->fail(errno);
            return f;
        }
        // No temporary file possible here (a folder that is not writable,
        // a name too long for the suffix): write the name directly, as a
        // plain open would.
    }
    const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) return nullptr;
    f->fd_ = fd;
    return f;
}

output_file::~output_file() {
    discard();
}

void output_file::write(const void* data, std::size_t n) {
    const char* p = static_cast<const char*>(data);
    while (n > 0) {
        const std::size_t chunk = std::min(n, buffer_size);
        char* at = room(chunk);
        std::memcpy(at, p, chunk);
        next_ = at + chunk;
        p += chunk;
        n -= chunk;
    }
}

void output_file::drain() {
    const char* p = buffer_.get();
    const char* end = next_;
    size_ = size();
    flushed_ = tell();
    next_ = buffer_.get();
    if (failed() || fd_ < 0) return;
    while (p < end) {
        const ssize_t put = ::write(fd_, p, static_cast<std::size_t>(end - p));
        if (put < 0) {
            if (errno == EINTR) continue;
            fail(errno);
            return;
        }
        if (put == 0) {
            fail(EIO);
            return;
        }
        p += put;
    }
}

std::int64_t output_file::seek(std::int64_t offset, int whence) {
    const auto here = static_cast<std::int64_t>(tell());
    std::int64_t base = 0;
    if (whence == SEEK_CUR) base = here;
    if (whence == SEEK_END) base = static_cast<std::int64_t>(size());
    if ((whence != SEEK_SET && whence != SEEK_CUR && whence != SEEK_END) ||
        (offset < 0 && base + offset < 0) || (offset > 0 && offset > INT64_MAX - base)) {
        fail(EINVAL);
        return -1;
    }
    const std::int64_t target = base + offset;
    if (target == here) return target;
    drain();
    if (failed() || fd_ < 0) return -1;
    if (::lseek(fd_, static_cast<off_t>(target), SEEK_SET) < 0) {
        fail(errno);
        return -1;
    }
    flushed_ = static_cast<std::uint64_t>(target);
    return target;
}

bool output_file::seekable() const {
    return fd_ >= 0 && ::lseek(fd_, 0, SEEK_CUR) >= 0;
}

bool output_file::commit() {
    if (fd_ < 0) {
        fail(EBADF);
        return false;
    }
    drain();
    const int fd = fd_;
    fd_ = -1;
    if (::close(fd) != 0) fail(errno);
    if (!temp_path_.empty()) {
        if (!failed() && std::rename(temp_path_.c_str(), target_.c_str()) != 0) fail(errno);
        if (failed()) unlink(temp_path_.c_str());
        if (watch_) watch_->unwatch(temp_path_.c_str());
        temp_path_.clear();
    }
    return !failed();
}

void output_file::discard() {
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
    if (!temp_path_.empty()) {
        unlink(temp_path_.c_str());
        if (watch_) watch_->unwatch(temp_path_.c_str());
        temp_path_.clear();
    }
}

}  // namespace hevrit
