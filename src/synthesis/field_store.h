// Where the generation sequence keeps its field: the whole mesh in one
// process (mesh_store), or a process's slab of it in the distributed
// program. The sequence is written once over this interface; a store
// visits the samples it holds, reduces a span across every holder, and
// runs the stages whose work is laid out by the store itself.
#pragma once

#include <cstddef>
#include <utility>
#include <vector>

#include "core/error.h"
#include "core/pool.h"
#include "core/progress.h"
#include "core/settings.h"
#include "random/random_stream.h"
#include "synthesis/mesh.h"
#include "synthesis/shaping.h"

namespace hevrit {

struct world_crater;

// A field the sequence starts from in place of the synthesis: side x side
// heights, file line y, position x at y * side + x.
struct start_field {
    int side = 0;
    std::vector<float> heights;
};

// A map of samples in place: count heights at h[0 .. count). The values are
// those of the map applied to one sample at a time.
class sample_map {
   public:
    static constexpr std::size_t run = 256;  // count is at most this
    virtual void apply(float* re, std::size_t count) const = 0;

   protected:
    ~sample_map() = default;
};

// The sample map of an op of the shaping stages: batched where the op is.
template <class Op>
class sample_map_of final : public sample_map {
   public:
    explicit sample_map_of(Op op) : op_(op) {}
    void apply(float* re, std::size_t count) const override {
        if constexpr (run_op<Op>) {
            op_.map_many(re, count);
        } else {
            for (std::size_t k = 0; k < count; ++k) re[k] = op_(re[k]);
        }
    }

   private:
    Op op_;
};

class field_store {
   public:
    // A seed from the clock, the same for every holder.
    virtual result<int> clock_seed() = 0;
    // Told once the run's stream is seeded, before the seed line.
    virtual void seeded() {}
    // Makes the raw field of s: allocation, bands, filters, transform, with
    // their console text.
    virtual status synthesise(const settings& s, random_stream& rng, progress_sink& progress) = 0;
    // Makes the raw field from start instead, with the allocation line.
    virtual status take_start(const settings& s, const start_field& start,
                              progress_sink& progress) = 0;
    // Maps every sample and returns the span of the results over the whole
    // field (the first highest in sample order x * N + y).
    virtual field_span map(const sample_map& op) = 0;
    // The span of the field as it is.
    virtual field_span span() = 0;
    // The erosion stage (validate() has checked the size).
    virtual void erode(const settings& s, progress_sink& progress) = 0;
    // The crater stage: count craters drawn from rng.
    virtual void add_craters(const settings& s, int count, random_stream& rng,
                             progress_sink& progress) = 0;
    // The crater stage of a world: its craters, one after another.
    virtual void add_world_craters(const settings& s, const std::vector<world_crater>& craters,
                                   progress_sink& progress) = 0;
    // What the erosion stage changed, when erosion_change_wanted(s) (see
    // generated); a store that does not record it gives none.
    virtual std::vector<float> take_erosion_change() { return {}; }

   protected:
    ~field_store() = default;
};

// The whole n x n mesh of one process, its passes shared over the pool.
class mesh_store final : public field_store {
   public:
    mesh_store(field_mesh& mesh, int n, worker_pool& pool) : mesh_(mesh), n_(n), pool_(pool) {}
    result<int> clock_seed() override;
    status synthesise(const settings& s, random_stream& rng, progress_sink& progress) override;
    status take_start(const settings& s, const start_field& start,
                      progress_sink& progress) override;
    field_span map(const sample_map& op) override;
    field_span span() override;
    void erode(const settings& s, progress_sink& progress) override;
    void add_craters(const settings& s, int count, random_stream& rng,
                     progress_sink& progress) override;
    void add_world_craters(const settings& s, const std::vector<world_crater>& craters,
                           progress_sink& progress) override;
    std::vector<float> take_erosion_change() override { return std::move(change_); }

   private:
    field_mesh& mesh_;
    int n_;
    worker_pool& pool_;
    std::vector<float> change_;  // the erosion stage's change, in the mesh's units
};

}  // namespace hevrit
