// The erosion stage's depression cuts over lines spread over the processes:
// pit_cuts::breach_pits' floods, one pit after another in its order, the
// same heights for any split of the lines, and its fallback (the whole
// field carved) where a pit finds no way out.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "distributed/drainage.h"
#include "distributed/line_field.h"
#include "synthesis/drainage.h"

namespace hevrit {

// What a cut took, for the benchmarks.
struct pit_cut_counts {
    std::size_t pits = 0;      // this process's pits
    std::size_t floods = 0;    // floods this process ran on its own lines, again ones included
    std::size_t undone = 0;    // of them, floods taken back after a crossing flood's cut
    std::size_t crossing = 0;  // floods that reached other processes' lines (every process)
    std::size_t fetches = 0;   // blocks of lines this process asked for in them
};

// Floods whose reach stays inside one process's lines read and write only
// those lines, so every process runs its own pits in their order at once;
// a flood that reaches another process's lines (a crossing flood) stops.
// The first crossing flood of all is then run by its pit's process alone,
// asking the holders for the lines it reaches (heights as they were before
// every flood ranked after it); its cut goes to the holders, who first take
// back the floods ranked after it that read a sample it lowers (and those
// after them). Heights only go down, so the floods left stand.
class distributed_pit_cut {
   public:
    // Room for fields of side n (reserved, taken only where used).
    explicit distributed_pit_cut(int n);

    // breach_pits on the own lines of h (the receivers' own lines as
    // receivers_distributed gives them): the same heights as the whole
    // field's, for any split. Returns whether every flood found a way out,
    // the same on every process. Collective.
    bool breach(const line_layout& l, const line_field<float>& h, const drainage::outlets& out,
                const line_field<std::uint32_t>& receiver, pit_cut_counts* counts = nullptr);

   private:
    struct flood_record {
        std::uint64_t key;
        std::uint32_t id;
        std::size_t pit;     // its place in pits_
        std::size_t reads;   // where its marks' old values start in read_log_
        std::size_t writes;  // where its samples' old heights start in write_log_
        bool failed;         // no way out
    };
    struct old_height {
        std::uint32_t k;
        float h;
    };
    struct old_mark {
        std::uint32_t k;
        std::uint32_t mark;
    };

    line_field<std::uint32_t> mark_;
    line_field<std::uint32_t> parent_;
    line_field<float> fetched_;
    std::uint32_t next_id_ = 1;
    std::vector<std::uint32_t> pits_;
    std::vector<std::uint64_t> keys_;
    std::vector<flood_record> records_;
    std::vector<old_mark> read_log_;
    std::vector<old_height> write_log_;
    drainage::flood_front front_;
    std::vector<std::uint32_t> path_;
    std::vector<float> heights_;
};

// The depressions of h cut open as erode_field cuts them: breach, and where
// some flood found no way out the whole field carved
// (drainage::carve_depressions). Collective.
bool cut_depressions_distributed(const line_layout& l, const line_field<float>& h,
                                 const drainage::outlets& out,
                                 const line_field<std::uint32_t>& receiver,
                                 distributed_pit_cut& cut, pit_cut_counts* counts = nullptr);

}  // namespace hevrit
