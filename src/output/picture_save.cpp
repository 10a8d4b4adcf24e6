// The pictures of a run, from the settings to the files.
#include "output/picture_save.h"

#include <cstring>

#include "core/formatted.h"

namespace hevrit {

// Builds the plan of each picture from the run's settings and wraps the picture as an output.
// start must come first, since blocks and commit use the file it creates. A file that can't be
// opened doesn't fail start: the failure waits in the file's outcome until commit turns it into an
// error.
picture_settings picture_settings_of(const settings& s, picture_kind kind) {
    picture_settings p;
    p.kind = kind;
    p.period = s.mesh_size;
    p.side = static_cast<std::int64_t>(output_side(s));
    p.wrap = s.wrap;
    p.relief = s.relief ? *s.relief : default_relief(s.mesh_size);
    p.water = s.water;
    p.green_down = s.green_down;
    return p;
}

std::vector<requested_picture> requested_pictures(const settings& s) {
    // Each entry refers to the name held in s, so s must outlive the list.
    std::vector<requested_picture> out;
    if (s.preview_name) out.push_back({picture_kind::preview, *s.preview_name});
    if (s.normals_name) out.push_back({picture_kind::normals, *s.normals_name});
    return out;
}

const char* picture_progress(picture_kind kind) {
    return kind == picture_kind::preview ? "preview..." : "normal map...";
}

error picture_error(picture_kind kind, const picture_outcome& outcome) {
    const char* what = kind == picture_kind::preview ? "preview" : "normal map";
    const char* step = outcome.opening ? "open" : "write";
    // Without a known errno the error is -1 and the reason is left out: {-1, false} for the normal
    // map gives "Couldn't write normal map file\n".
    if (outcome.error > 0)
        return error(stream::err, formatted("Couldn't %s %s file: %s\n", step, what,
                                            std::strerror(outcome.error)));
    return error(stream::err, formatted("Couldn't %s %s file\n", step, what));
}

namespace {

class picture_output_file final : public output {
   public:
    picture_output_file(const settings& s, picture_kind kind, const std::string& name)
        : kind_(kind), name_(name), plan_(picture_settings_of(s, kind)) {}

    status start(const line_source& lines, std::size_t workers, progress_sink&,
                 temp_watch* watch) override {
        file_ = std::make_unique<picture_file>(plan_, name_, lines, workers, watch);
        return {};
    }

    ordered_blocks& blocks() override { return file_->blocks(); }
    progress_stage stage() const override { return progress_stage::pictures; }

    status commit(bool complete, progress_sink& progress) override {
        progress.now(picture_progress(kind_));
        const picture_outcome outcome = file_->finish(complete);
        if (!outcome.ok()) {
            // Ends the line that the opening progress text left open, before the error is
            // returned.
            progress.now("\n");
            return picture_error(kind_, outcome);
        }
        progress.now("file written\n");
        return {};
    }

   private:
    picture_kind kind_;
    std::string name_;
    picture_plan plan_;
    // Declared after plan_, so it is destroyed first: the file keeps a reference to the plan.
    std::unique_ptr<picture_file> file_;
};

}  // namespace

std::unique_ptr<output> picture_output(const settings& s, picture_kind kind,
                                       const std::string& name) {
    return std::make_unique<picture_output_file>(s, kind, name);
}

}  // namespace hevrit
