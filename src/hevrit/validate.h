// The checks a settings value must pass before a run: each option's own
// range and every rule between options, with the message each failure
// gives. The command line runs the checks of one option as it reads it,
// in the order given; validate() runs them all, then the cross-checks.
#pragma once

#include "core/error.h"
#include "core/settings.h"
#include "hevrit/hevrit.h"

namespace hevrit {

// The checks of single values, as the option readers use them.
status check_dimension(double d);        // the main band's dimension
status check_extra_dimension(double d);  // a further band's
status check_mesh_size(int n);
status check_power(double p);
status check_limits(const limits& l);
status check_peak(const peak_place& p);
status check_threads(int t);  // at least 1 on the command line

// validate() without its boundary: the rules, in order.
status check_settings(const settings& s);
status check_water(double level);
status check_relief(double r);
// The masks (validate_masks.cpp): the river share, the splat thresholds,
// and the rules of -masks and -layers, run last by validate().
status check_river_area(double share);
// The -riverwidth share: 0 (rivers one sample wide), or above 0 and at
// most 0.05 of the field's side for the widest river.
status check_river_width(double share);
status check_splat(double rock_slope, double snow_height, double sand_wetness);
status check_masks(const settings& s);
// A geographic or projected system of the EPSG registry; the registry is
// PROJ's database, read through libgeotiff.
status check_epsg(int code);

// validate() (hevrit.h) runs every check in a fixed order: the values, then
// the rules between them (filters that are defined, limits that fit,
// craters that can be counted and are not absurdly wide, a size the format
// can describe, an edge that can be shared), and returns the first failure.

}  // namespace hevrit
