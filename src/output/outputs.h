// The output stage: the one place that writes what a run makes, the field
// and every file beside it (the preview, the normal map), each from the
// field's lines as its file shows them, all through the one ordered
// parallel writer in one job of the pool. Files are completed under
// temporary names and put under their names in order, the field first, so
// that what a failure stops leaves nothing behind.
#pragma once

#include <memory>
#include <vector>

#include "core/error.h"
#include "core/pool.h"
#include "core/progress.h"
#include "core/settings.h"
#include "output/line_source.h"
#include "output/ordered_writer.h"
#include "synthesis/mesh.h"
#include "synthesis/sequence.h"

namespace hevrit {

class temp_watch;

// One file of the stage.
class output {
   public:
    virtual ~output() = default;

    // Opens the file under a temporary name (watch, when given, hears of it)
    // and lays out its blocks, to be made from lines on up to workers
    // threads. An error returned ends the stage before any block is made;
    // a file that reports its failure when it is committed returns none.
    virtual status start(const line_source& lines, std::size_t workers, progress_sink& progress,
                         temp_watch* watch) = 0;

    // The file's blocks, once started.
    virtual ordered_blocks& blocks() = 0;

    // After the blocks (complete: every one made and written): finishes the
    // file and puts it under its name with its progress text, or discards
    // it and returns the error.
    virtual status commit(bool complete, progress_sink& progress) = 0;
    // The stage whose fraction counts the file's blocks as they are written.
    virtual progress_stage stage() const = 0;
};

// Which files of the settings the stage writes.
enum class output_choice {
    all,           // the field and everything beside it
    field,         // the heightfield file alone
    beside_field,  // everything but the heightfield file and the masks
    masks,         // the mask files alone
};

// The files s asks for, in the order they are put under their names: the
// field, then the preview and the normal map, then the masks. seed is what
// PGM headers record. A new kind of file written beside the field is added here.
// change, when given, is what the erosion stage changed, shown as the
// field is: the deposition mask's values.
std::vector<std::unique_ptr<output>> planned_outputs(const settings& s, int seed,
                                                     output_choice which,
                                                     const line_source* change = nullptr);

// Writes the files s asks for from lines (side output_side(s)), their
// blocks made on pool's threads, with their progress text in order
// ("saving...file written", "preview...file written", ...). Returns at the
// first failure, whose file leaves nothing under its name (nor do the
// files after it); the files before it stay. The pool runs nothing else
// meanwhile. Memory that runs out while the blocks are made is thrown as
// std::bad_alloc once every thread has stopped.
status write_outputs(const line_source& lines, const settings& s, int seed, worker_pool& pool,
                     progress_sink& progress, temp_watch* watch = nullptr,
                     output_choice which = output_choice::all, const line_source* change = nullptr);

// write_outputs of files planned elsewhere (planned_outputs, or outputs
// made some other way), in their order.
status write_planned_outputs(std::vector<std::unique_ptr<output>> outputs, const line_source& lines,
                             worker_pool& pool, progress_sink& progress,
                             temp_watch* watch = nullptr);

// The heightfield file of the finished n x n field of mesh, moved by the
// shifts of g, as write_outputs writes it; with no pool, on one thread.
status save_field(const field_mesh& mesh, const settings& s, const generated& g,
                  progress_sink& progress, temp_watch* watch = nullptr,
                  worker_pool* pool = nullptr);

}  // namespace hevrit
