// The raster programs' random numbers: a state word seeded by the TEA rounds of initRand, then
// one linear congruential step per value, as the game's own nextRandomFloat.
#ifndef VEXEL_RASTER_RANDOM
#define VEXEL_RASTER_RANDOM

#include "renderer/shaders/builtin/common.glsl"

// The next value in [0, 1) of the generator, advancing its state.
float nextRandomFloat(inout uint state) {
    state = state * 1664525u + 1013904223u;
    return float(state & 0xFFFFFFu) / 16777216.0;
}

#endif
