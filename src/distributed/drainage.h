// The drainage of a field whose lines are spread over the processes: the
// epsilon depression fill, the steepest-descent receivers and the drained
// area, each the same floats and words as the whole-field primitives give
// (synthesis/drainage.h), for any split of the lines. Each process works on
// its own lines with one line of each neighbouring process beside them; the
// processes swap those edge lines until nothing on them changes, so only
// edge lines travel and the memory of a process follows its share of the
// field.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace hevrit {

// Which field lines each process holds: process r holds count[r]
// consecutive lines from line first[r], running on past line n - 1 to line
// 0; together they hold every line once. With wrap the field is a torus;
// without it lines 0 and n - 1 (and positions 0 and n - 1) are its border.
// Lines are the field's first index (sample (i, j) at i * n + j).
struct line_layout {
    int n = 0;
    bool wrap = true;
    int rank = 0;
    std::vector<std::int64_t> first;
    std::vector<std::int64_t> count;

    std::int64_t own_first() const { return first[static_cast<std::size_t>(rank)]; }
    std::int64_t own_count() const { return count[static_cast<std::size_t>(rank)]; }
    std::size_t own_samples() const {
        return static_cast<std::size_t>(own_count()) * static_cast<std::size_t>(n);
    }
    // The rank holding line i (0 <= i < n).
    int owner(std::int64_t i) const;
};

// A layout from every process's (first, count), gathered. Collective.
line_layout gather_layout(int n, bool wrap, std::int64_t first, std::int64_t count);

// The receiver of a sample as one of its eight neighbours, in the
// whole-field primitives' neighbour order ((-1, -1), (-1, 0), (-1, +1),
// (0, -1), (0, +1), (+1, -1), (+1, 0), (+1, +1) in (line, position)), or
// itself.
inline constexpr std::uint8_t receiver_self = 8;

// How many rounds of edge lines each step took (the longest chain of slab
// crossings it followed, plus one).
struct drainage_rounds {
    int fill = 0;
    int area = 0;
};

// The drainage of this process's lines (own_samples() of each, line after
// line from own_first()). Collective; every process must call it with the
// same layout.
struct distributed_drainage {
    std::vector<float> filled;           // the heights after the epsilon fill
    std::vector<std::uint8_t> receiver;  // steepest descent on filled
    std::vector<float> area;             // samples drained, itself included
    drainage_rounds rounds;
};

// The drainage of the heights z (own_samples() floats): outlets on the
// border without wrap and at the field's lowest height with wrap, each
// other sample filled to max(z, the least of its neighbours' filled heights
// one float step up), receivers and area as the whole-field primitives make
// them. Fields narrower than 3 drain each sample into itself.
distributed_drainage drain_lines(const line_layout& layout, const float* z);

// The steps one by one, for callers (erosion) that change heights between
// them. Each is collective.
// The smallest of every process's z.
float lowest_height(const line_layout& layout, const float* z);
// The epsilon fill of z into w (own_samples() floats each); returns the
// rounds taken.
int fill_lines(const line_layout& layout, const float* z, float* w);
// The receivers on w, with base the field's lowest height (for the
// outlets of a wrapped field).
void receivers_of_lines(const line_layout& layout, const float* w, float base,
                        std::uint8_t* receiver);
// The drained area from the receivers; returns the rounds taken.
int area_of_lines(const line_layout& layout, const std::uint8_t* receiver, float* area);

}  // namespace hevrit
