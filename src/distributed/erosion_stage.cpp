// The erosion stage of a distributed run. The stage's lines are the
// field's first index x (sample (x, y) at x N + y, as hevrit's mesh holds
// it), the slab's after the transform are lines y: the samples are turned
// over to lines x (each process taking the lines x of the same numbers as
// its lines y), eroded there with the passes and the depression cuts over
// the processes, and turned back.
#include "distributed/erosion_stage.h"

#include <mpi.h>

#include <algorithm>
#include <cstddef>
#include <vector>

#include "distributed/depression_cuts.h"
#include "distributed/erosion.h"
#include "distributed/job_progress.h"

namespace hevrit {

namespace {

// Moves the samples between lines y laid out as the slab's (sample (x, y)
// at data[(y - y0) N + x]) and the lines x of h, process r holding lines x
// and lines y [y_first[r], y_first[r] + y_count[r]). Each process sends
// every other one the block of their lines' crossing, laid out by lines x.
// Collective.
void turn(const slab& s, float* data, const line_field<float>& h, bool to_lines) {
    const auto un = static_cast<std::size_t>(s.n);
    const auto ranks = static_cast<std::size_t>(s.ranks);
    const auto me = static_cast<std::size_t>(s.rank);
    const auto y0 = static_cast<std::size_t>(s.y0);
    const auto ny = static_cast<std::size_t>(s.ny);
    std::vector<int> send_count(ranks), send_at(ranks), receive_count(ranks), receive_at(ranks);
    int sent = 0;
    int received = 0;
    for (std::size_t r = 0; r < ranks; ++r) {
        const auto block = static_cast<int>(static_cast<std::size_t>(s.y_count[r]) * ny);
        send_at[r] = sent;
        receive_at[r] = received;
        send_count[r] = r == me ? 0 : block;
        receive_count[r] = r == me ? 0 : block;
        sent += send_count[r];
        received += receive_count[r];
    }
    std::vector<float> out(static_cast<std::size_t>(sent));
    std::vector<float> in(static_cast<std::size_t>(received));
    // The crossing of lines x [xr, xr + cr) and lines y [yq, yq + cq), by
    // lines x: slab (x, y) at (y - y0) N + x, h (x, y) at x N + y.
    auto each = [&](std::size_t xr, std::size_t cr, std::size_t yq, std::size_t cq, auto&& visit) {
        std::size_t i = 0;
        for (std::size_t x = xr; x < xr + cr; ++x)
            for (std::size_t y = yq; y < yq + cq; ++y) visit(x, y, i++);
    };
    for (std::size_t r = 0; r < ranks; ++r) {
        const auto xr = static_cast<std::size_t>(s.y_first[r]);
        const auto cr = static_cast<std::size_t>(s.y_count[r]);
        float* block = out.data() + send_at[r];
        if (r == me) {
            // The own crossing moves in place.
            each(y0, ny, y0, ny, [&](std::size_t x, std::size_t y, std::size_t) {
                float& at = data[(y - y0) * un + x];
                if (to_lines)
                    h[x * un + y] = at;
                else
                    at = h[x * un + y];
            });
        } else if (to_lines) {
            // The slab's part of r's lines x.
            each(xr, cr, y0, ny, [&](std::size_t x, std::size_t y, std::size_t i) {
                block[i] = data[(y - y0) * un + x];
            });
        } else {
            // The own lines x' part of r's lines y.
            each(y0, ny, xr, cr,
                 [&](std::size_t x, std::size_t y, std::size_t i) { block[i] = h[x * un + y]; });
        }
    }
    MPI_Alltoallv(out.data(), send_count.data(), send_at.data(), MPI_FLOAT, in.data(),
                  receive_count.data(), receive_at.data(), MPI_FLOAT, MPI_COMM_WORLD);
    for (std::size_t r = 0; r < ranks; ++r) {
        if (r == me) continue;
        const auto yr = static_cast<std::size_t>(s.y_first[r]);
        const auto cr = static_cast<std::size_t>(s.y_count[r]);
        const float* block = in.data() + receive_at[r];
        if (to_lines)
            each(y0, ny, yr, cr,
                 [&](std::size_t x, std::size_t y, std::size_t i) { h[x * un + y] = block[i]; });
        else
            each(yr, cr, y0, ny, [&](std::size_t x, std::size_t y, std::size_t i) {
                data[(y - y0) * un + x] = block[i];
            });
    }
}

}  // namespace

void erode_distributed(slab& s, const settings& st, progress_sink& progress,
                       std::vector<float>* change) {
    erosion_settings es;
    es.amount = st.erode->amount;
    es.talus = st.erode->talus;
    const line_layout layout = gather_layout(s.n, st.wrap, s.y0, s.ny);
    job_stage stage(progress, progress_stage::erosion, 1);
    line_field<float> h(s.n);
    turn(s, s.data, h, true);
    // The slab's lines are dead until the heights are turned back into every
    // one of them: their memory is given back meanwhile.
    give_back_pages(s.data,
                    static_cast<std::size_t>(s.ny) * static_cast<std::size_t>(s.n) * sizeof(float));
    distributed_pit_cut pits(s.n);
    auto cut = [&](const line_layout& l, const line_field<float>& f, const drainage::outlets& out,
                   const line_field<std::uint32_t>& receiver,
                   bool) { return cut_depressions_distributed(l, f, out, receiver, pits); };
    std::vector<float> by_lines(change ? layout.own_samples() : 0);
    erode_lines(layout, h, es, cut, change ? by_lines.data() : nullptr);
    turn(s, s.data, h, false);
    if (change) {
        // The change by the stage's lines, turned over as the heights.
        const auto un = static_cast<std::size_t>(s.n);
        for (std::size_t t = 0; t < static_cast<std::size_t>(s.ny); ++t)
            std::copy(by_lines.begin() + static_cast<std::ptrdiff_t>(t * un),
                      by_lines.begin() + static_cast<std::ptrdiff_t>((t + 1) * un),
                      h.line(s.y0 + static_cast<std::ptrdiff_t>(t)));
        by_lines = {};
        change->assign(s.field_samples(), 0.0f);
        turn(s, change->data(), h, false);
    }
    stage.add(1);
}

}  // namespace hevrit
