// The random power-law spectrum, band by band, and its transform into the
// raw heightfield.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "core/error.h"
#include "core/pool.h"
#include "core/progress.h"
#include "core/settings.h"
#include "random/random_stream.h"
#include "synthesis/mesh.h"

namespace hevrit {

// What holds a spectrum while it is made: the whole mesh of one process, or
// the rows of the distributed program's processes. Each step works on what
// it holds; synthesis_steps puts them in their order.
class spectrum_holder {
   public:
    // One band fill: the bands added one after another, their work counted
    // for the progress line until the filler is gone.
    class band_filler {
       public:
        virtual ~band_filler() = default;
        // A band of the run's stream, h = 3 - D, drawn from rng.
        virtual void add_stream_band(double h, double weight, random_stream& rng) = 0;
        // A band of the world, keyed by band_key.
        virtual void add_world_band(double h, double weight, std::uint64_t band_key) = 0;
    };
    // The fill of bands bands of a world, or of the stream.
    virtual std::unique_ptr<band_filler> band_fill(bool world, std::size_t bands) = 0;
    // The print of a small mesh's spectrum.
    virtual void print_spectrum() = 0;
    virtual status filter(double freq, double shape, int kind) = 0;
    // The transform into the heights.
    virtual void transform() = 0;

   protected:
    ~spectrum_holder() = default;
};

// The synthesis on a holder whose spectrum is allocated and empty: the bands
// of s (from rng, or the world of its seeded state), the print of a mesh
// below 20, the filters of s in their fixed order, the transform; with the
// console text of each step. Stops at a filter's error.
status synthesis_steps(const settings& s, spectrum_holder& holder, random_stream& rng,
                       progress_sink& progress);

// Allocates mesh for s.mesh_size squared samples, adds every band of s with
// draws from rng, applies the filters of s and transforms it in place. On
// an error (no memory for the mesh, a filter pole, a failed transform) the
// mesh holds nothing worth keeping.
status synthesise(const settings& s, field_mesh& mesh, random_stream& rng, worker_pool& pool,
                  progress_sink& progress);

// Adds one band with h = 3 - D and weight w to the spectrum in place,
// counting its draws on meter.
void add_band(field_mesh& mesh, int n, double h, double w, random_stream& rng, worker_pool& pool,
              const stage_meter& meter = {});

}  // namespace hevrit
