// The mask files of a run as files of the output stage: which the settings
// ask for and under what names, each made from the field's lines by the one
// ordered writer beside the heightfield and put under its name after it.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "core/settings.h"
#include "output/mask_layers.h"
#include "output/outputs.h"

namespace hevrit {

// The files -masks writes when no layers are picked: every layer the run
// can make as a picture, and the drained area also as exact values.
std::vector<mask_file> default_mask_files();

// The files the settings ask for, in the order they are written, with
// their names: the prefix, the layer's name and ".png" or ".tif". None
// without a prefix.
struct requested_mask {
    mask_file file;
    std::string name;
};
std::vector<requested_mask> requested_masks(const settings& s);

// Whether any of them needs the drainage of the whole field.
bool masks_need_flow(const settings& s);

// The mask files of s as files of the output stage, in order. They share
// the field's drainage, computed from the lines when the first of them
// starts (compute_flow). Each says "<layer> mask..." (or, for exact values,
// "<layer> values...") and "file written\n" when it is put under its name;
// one that cannot be written says "Couldn't write <layer> mask file:
// <reason>\n" on standard error then.
// The deposition layer's values come from change (what the erosion stage
// changed, shown as the field is), which it needs.
std::vector<std::unique_ptr<output>> mask_outputs(const settings& s,
                                                  const line_source* change = nullptr);

}  // namespace hevrit
