// The public mask calls: a field's layers as arrays, and its mask files.
#include <algorithm>

#include "hevrit/hevrit.h"
#include "output/mask_layers.h"
#include "output/mask_save.h"

namespace hevrit {

namespace {

// The progress sink over the caller's callback; text without a callback
// is dropped.
class mask_callback_sink final : public progress_sink {
   public:
    explicit mask_callback_sink(const run_options& o) : o_(o) {}
    void note(std::string_view text) override { send(stream::out, text); }
    void now(std::string_view text) override { send(stream::out, text); }
    void warn(std::string_view text) override { send(stream::err, text); }

   private:
    void send(stream to, std::string_view text) {
        if (o_.progress && !text.empty()) o_.progress(to, text);
    }
    const run_options& o_;
};

status check_field(const field& f, const settings& s, const char* call) {
    if (f.side != s.mesh_size ||
        f.samples.size() != static_cast<std::size_t>(f.side) * static_cast<std::size_t>(f.side))
        return error(stream::out, std::string(call) + ": the field's side must be the mesh size\n");
    return {};
}

// Field lines per block of the layer pass.
constexpr std::size_t lines_per_block = 16;

}  // namespace

result<masks> compute_masks(const field& f, const settings& s, const run_options& options) {
    if (status st = validate(s)) return std::move(*st);
    if (status st = check_field(f, s, "compute_masks")) return std::move(*st);
    bool wanted[mask_layer_count] = {};
    if (s.mask_files.empty()) {
        for (const mask_file& m : default_mask_files()) wanted[static_cast<int>(m.layer)] = true;
    } else {
        for (const mask_file& m : s.mask_files) wanted[static_cast<int>(m.layer)] = true;
    }
    bool flow_needed = false;
    for (int l = 0; l < mask_layer_count; ++l)
        flow_needed = flow_needed || (wanted[l] && needs_flow(static_cast<mask_layer>(l)));

    worker_pool pool(options.threads);
    const int n = f.side;
    const auto un = static_cast<std::size_t>(n);
    const height_view h{f.samples.data(), 1, n};
    flow_field flow;
    if (flow_needed) flow = compute_flow(h, s.wrap, pool);
    mask_settings m = mask_settings_of(s);

    masks out;
    out.side = n;
    std::vector<float>* arrays[mask_layer_count] = {&out.flow,  &out.rivers,    &out.lakes,
                                                    &out.slope, &out.curvature, &out.wetness,
                                                    nullptr,    nullptr};
    for (int l = 0; l < mask_layer_count; ++l)
        if (wanted[l] && arrays[l]) arrays[l]->resize(un * un);
    if (wanted[static_cast<int>(mask_layer::splat)]) out.splat.resize(4 * un * un);

    std::vector<std::vector<sample_terms>> terms(static_cast<std::size_t>(pool.size()));
    pool.for_each_block_on_workers(block_count(un, lines_per_block), [&](std::size_t b,
                                                                         std::size_t worker) {
        std::vector<sample_terms>& line = terms[worker];
        const std::size_t end = std::min(un, (b + 1) * lines_per_block);
        for (std::size_t i = b * lines_per_block; i < end; ++i) {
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

status write_masks(const field& f, const settings& s, const run_options& options) {
    if (status st = validate(s)) return st;
    if (status st = check_field(f, s, "write_masks")) return st;
    if (requested_masks(s).empty()) return {};
    mask_callback_sink progress(options);
    worker_pool pool(options.threads);
    const height_view h{f.samples.data(), 1, f.side};
    flow_field flow;
    const bool flow_needed = masks_need_flow(s);
    if (flow_needed) flow = compute_flow(h, s.wrap, pool);
    std::vector<made_mask> made = make_masks(s, h, flow_needed ? &flow : nullptr, pool, progress);
    return commit_masks(made, progress);
}

}  // namespace hevrit
