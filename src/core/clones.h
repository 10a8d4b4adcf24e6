// Functions whose loops run in vector lanes can be compiled once more for
// wider vectors and picked when the program starts, by what the processor
// offers. Only loops whose every lane does the same IEEE arithmetic as the
// plain build (contraction is off everywhere, so no fused multiply-add
// enters) may carry it: the clones then give the same bits, only sooner.
#pragma once

#if defined(__x86_64__) && defined(__GNUC__) && !defined(HEVRIT_NO_CLONES)
// AVX2 lanes are twice SSE2's; without FMA, which the clones leave out.
#define HEVRIT_WIDE_LANES __attribute__((target_clones("avx2", "default")))
#else
#define HEVRIT_WIDE_LANES
#endif
