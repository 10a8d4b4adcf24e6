// The OpenEXR writer over the library's scan-line file. The library writes
// through the output file (its buffering, failure record and
// replace-when-complete) by a stream object, seeking back once at the end
// to fill in the table of line offsets.
//
// The bytes are fixed by the choices below, never by the machine or the
// thread count: ZIP compression of blocks of 16 lines (lossless, the
// common choice of terrain tools; the library's zlib level is fixed), the
// header's attributes only those every file has, and no threads of the
// library's own.
#include "output/exr_writer.h"

#ifdef HEVRIT_HAVE_EXR

#include <Imath/half.h>
#include <OpenEXR/Iex.h>
#include <OpenEXR/ImfChannelList.h>
#include <OpenEXR/ImfFrameBuffer.h>
#include <OpenEXR/ImfHeader.h>
#include <OpenEXR/ImfIO.h>
#include <OpenEXR/ImfOutputFile.h>

#include <cstdint>
#include <cstdio>
#include <exception>
#include <vector>

#include "output/output_file.h"

namespace hevrit {

bool exr_available() {
    return true;
}

namespace {

// The output file as the library's stream. A failed write is recorded in
// the file; the library is stopped by the exception.
class exr_stream final : public Imf::OStream {
   public:
    exr_stream(output_file& f, const std::string& name) : Imf::OStream(name.c_str()), file_(f) {}
    void write(const char c[], int n) override {
        if (n > 0) file_.write(c, static_cast<std::size_t>(n));
        if (file_.failed()) throw Iex::IoExc("the file cannot be written");
    }
    std::uint64_t tellp() override { return file_.tell(); }
    void seekp(std::uint64_t pos) override {
        if (file_.seek(static_cast<std::int64_t>(pos), SEEK_SET) < 0)
            throw Iex::IoExc("the file cannot seek");
    }

   private:
    output_file& file_;
};

class exr_writer final : public row_writer {
   public:
    explicit exr_writer(progress_sink& progress) : progress_(progress) {}

    bool open(output_file& f, const library_file& what, const std::string& name) {
        if (!f.seekable()) {
            progress_.warn("An EXR file cannot be written to a pipe; give -name a file.\n");
            return false;
        }
        side_ = what.side;
        heights_ = what.s.heights;
        half_ = what.s.exr_half;
        try {
            if (half_)
                half_row_.resize(side_);
            else
                row_.resize(side_);
            const int last = static_cast<int>(side_) - 1;
            Imf::Header header(Imath::Box2i({0, 0}, {last, last}),
                               Imath::Box2i({0, 0}, {last, last}), 1.0f, Imath::V2f(0.0f, 0.0f),
                               1.0f, Imf::INCREASING_Y, Imf::ZIP_COMPRESSION);
            header.channels().insert("Y", Imf::Channel(what.s.exr_half ? Imf::HALF : Imf::FLOAT));
            stream_ = std::make_unique<exr_stream>(f, name);
            file_ = std::make_unique<Imf::OutputFile>(*stream_, header, 0);
            // A y stride of 0: every line is taken from the one line buffer,
            // which holds the line being written at each call.
            Imf::FrameBuffer frame;
            if (half_)
                frame.insert("Y", Imf::Slice(Imf::HALF, reinterpret_cast<char*>(half_row_.data()),
                                             sizeof(Imath::half), 0));
            else
                frame.insert("Y", Imf::Slice(Imf::FLOAT, reinterpret_cast<char*>(row_.data()),
                                             sizeof(float), 0));
            file_->setFrameBuffer(frame);
        } catch (const std::exception& e) {
            return failed(e);
        }
        return true;
    }

    bool write_row(std::span<const float> row) override {
        if (!file_ || row.size() != side_ || line_ >= side_) return false;
        // A half is the float rounded to nearest, ties to even: the same
        // bits whatever the machine.
        if (half_)
            for (std::size_t i = 0; i < side_; ++i)
                half_row_[i] = Imath::half(stored_height(heights_, row[i]));
        else
            for (std::size_t i = 0; i < side_; ++i) row_[i] = stored_height(heights_, row[i]);
        try {
            file_->writePixels(1);
        } catch (const std::exception& e) {
            return failed(e);
        }
        ++line_;
        return true;
    }

    bool close() override {
        if (!file_ || line_ != side_) return false;
        // The offset table is written when the file object goes.
        try {
            file_.reset();
        } catch (const std::exception& e) {
            return failed(e);
        }
        return true;
    }

   private:
    bool failed(const std::exception& e) {
        progress_.warn(std::string("OpenEXR error: ") + e.what() + "\n");
        release();
        return false;
    }
    void release() {
        // The library's destructor writes what it holds; an abandoned file
        // is discarded by the save anyway, so its exceptions are dropped.
        try {
            file_.reset();
        } catch (...) {
        }
    }

    progress_sink& progress_;
    std::unique_ptr<exr_stream> stream_;
    std::unique_ptr<Imf::OutputFile> file_;
    std::vector<float> row_;
    std::vector<Imath::half> half_row_;
    bool half_ = false;
    std::size_t side_ = 0;
    std::size_t line_ = 0;
    std::optional<limits> heights_;
};

}  // namespace

std::unique_ptr<row_writer> open_exr_output(output_file& f, const library_file& what,
                                            const std::string& name, progress_sink& progress) {
    auto w = std::make_unique<exr_writer>(progress);
    if (!w->open(f, what, name)) return nullptr;
    return w;
}

}  // namespace hevrit

#else

namespace hevrit {

bool exr_available() {
    return false;
}

// Validation refuses -type exr in a build without the library.
std::unique_ptr<row_writer> open_exr_output(output_file&, const library_file&, const std::string&,
                                            progress_sink& progress) {
    progress.warn("This hevrit was built without OpenEXR.\n");
    return nullptr;
}

}  // namespace hevrit

#endif
