// The craters of a world (-world): each crater's centre and size drawn from
// a hash of the world's key and the crater's index, in fractions of the
// field, so every mesh size of a seed has the same craters in the same
// places, each as wide a share of the field as on the others.
#pragma once

#include <cstdint>
#include <vector>

#include "synthesis/craters.h"

namespace hevrit {

// The number of craters a world of the density has, whatever the mesh:
// that of a mesh of world_crater_side. False when it does not fit an int.
inline constexpr int world_crater_side = 256;
bool world_crater_count(double density, int& count);

// The plans of the craters a mesh of side n stamps, in index order: crater
// i of the world's count (world_crater_count) has its centre at fractions
// (x, y) of the side and its size draw d from a hash of key and i; its
// radius is the share of the side a crater of that size draw has on a mesh
// of world_crater_side (0.15 s + 3 / world_crater_side), and its depth is
// that crater's depth there, so a crater covers the same ground with the
// same depth on every mesh. Craters narrower than 3 samples on this mesh
// (the narrowest the stamp draws) are left out: the mesh is too coarse to
// show them. Nothing here depends on the machine or the thread count.
std::vector<crater_plan> world_crater_plans(std::uint64_t key, int count, std::int64_t n,
                                            double depth_scale, double size_scale);

}  // namespace hevrit
