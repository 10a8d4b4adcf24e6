// The public mask call that returns a field's layers as arrays; write_masks,
// which writes their files, is the output stage's (hevrit.cpp).
#include <algorithm>

#include "hevrit/boundary.h"
#include "hevrit/hevrit.h"
#include "output/line_source.h"
#include "output/mask_layers.h"
#include "output/mask_save.h"

namespace hevrit {

namespace {

// Field lines per block of the layer pass.
constexpr std::size_t lines_per_block = 16;

}  // namespace

namespace {

// Settings and field are checked first, then flow is worked out over the whole field, and last
// every wanted layer is filled in one pass over the lines. Layers not asked for come back as empty
// arrays.
result<masks> masks_of(const field& f, const settings& s, const run_options& options) {
    if (status st = validate(s)) return std::move(*st);
    // Everything below indexes side * side samples, so both must agree. The casts come before the
    // product because a side of 46341 squared already overflows a 32-bit int.
    if (f.side != s.mesh_size ||
        f.samples.size() != static_cast<std::size_t>(f.side) * static_cast<std::size_t>(f.side))
        return error(stream::out, "compute_masks: the field's side must be the mesh size\n",
                     error_kind::bad_input);
    // Indexed by layer, so a layer listed twice is still computed once.
    bool wanted[mask_layer_count] = {};
    for (const mask_file& m : s.mask_files.empty() ? default_mask_files() : s.mask_files)
        wanted[static_cast<int>(m.layer)] = true;
    bool flow_needed = false;
    for (int l = 0; l < mask_layer_count; ++l)
        flow_needed = flow_needed || (wanted[l] && needs_flow(static_cast<mask_layer>(l)));

    worker_pool pool(options.threads);
    const int n = f.side;
    const auto un = static_cast<std::size_t>(n);
    const whole_field h(f.samples.data(), n);
    flow_field flow;
    const mask_settings m = mask_settings_of(s);
    // Flow must be complete, rivers widened, before the line pass starts, since the workers share
    // it.
    if (flow_needed) {
        flow = compute_flow(field_lines(f.samples.data(), n, n), s.wrap, pool);
        widen_rivers(flow, m, pool);
    }

    masks out;
    out.side = n;
    // Entries stand in the order of mask_layer's values, which index them. A null entry has no
    // float array; the splat map's bytes go to out.splat.
    std::vector<float>* const arrays[mask_layer_count] = {&out.flow,  &out.rivers,    &out.lakes,
                                                          &out.slope, &out.curvature, &out.wetness,
                                                          nullptr,    nullptr};
    for (int l = 0; l < mask_layer_count; ++l)
        if (wanted[l] && arrays[l]) arrays[l]->resize(un * un);
    // Sized before the workers start, so they write to separate lines without a lock.
    if (wanted[static_cast<int>(mask_layer::splat)]) out.splat.resize(4 * un * un);

    // One scratch line per worker, reused from block to block.
    std::vector<std::vector<sample_terms>> terms(static_cast<std::size_t>(pool.size()));
    pool.for_each_block_on_workers(block_count(un, lines_per_block), [&](std::size_t b,
                                                                         std::size_t worker) {
        std::vector<sample_terms>& line = terms[worker];
        const std::size_t end = std::min(un, (b + 1) * lines_per_block);
        for (std::size_t i = b * lines_per_block; i < end; ++i) {
            // Computed once per line and shared by all its layers.
            line_terms(h, flow_needed ? &flow : nullptr, m, static_cast<std::int64_t>(i), line);
            for (int l = 0; l < mask_layer_count; ++l) {
                if (!wanted[l] || !arrays[l]) continue;
                float* to = arrays[l]->data() + i * un;
                for (std::size_t j = 0; j < un; ++j)
                    to[j] = static_cast<float>(layer_value(static_cast<mask_layer>(l), line[j], m));
            }
            if (!out.splat.empty())
                for (std::size_t j = 0; j < un; ++j) {
                    const std::array<std::uint8_t, 4> w = splat_weights(line[j], m, flow_needed);
                    std::copy(w.begin(), w.end(),
                              out.splat.begin() + static_cast<std::ptrdiff_t>(4 * (i * un + j)));
                }
        }
    });
    return out;
}

}  // namespace

result<masks> compute_masks(const field& f, const settings& s, const run_options& options) {
    return guarded<result<masks>>([&] { return masks_of(f, s, options); });
}

}  // namespace hevrit
