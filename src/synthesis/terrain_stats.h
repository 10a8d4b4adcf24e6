// Measurements that tell a heightfield shaped by water from one that is
// not: the statistics of its drainage network, its slopes, its curvature
// and its spectrum, taken the way they are taken on real elevation models
// so that the two can be set side by side. Relies on the drainage
// primitives (priority flood, steepest descent, drainage area) and the
// line transform.
#pragma once

#include <cstddef>
#include <string>

#include "core/pool.h"
#include "core/terrain_measures.h"

namespace hevrit {

// Measures the n*n heights h (sample k = x*n + y at h[k * stride]; the
// statistics do not depend on which index is the line). With wrap the
// field is a torus draining to its lowest sample; without it the border
// samples are the outlets. h is not modified; the call allocates about
// 40 n^2 bytes and is mostly serial (pool shares out the receivers). Needs
// n >= 8; smaller or constant fields give NaN everywhere.
terrain_measures measure_terrain(const float* h, std::size_t stride, int n, bool wrap,
                                 worker_pool& pool);

// The report -stats prints: one line per measure with the range real
// elevation models give, each line ending in a line break.
std::string terrain_report_text(const terrain_measures& m);

}  // namespace hevrit
