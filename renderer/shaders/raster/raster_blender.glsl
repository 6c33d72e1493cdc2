// Steps 11 to 14 of the raster pixel shader: alpha compare, coverage, the blender and the output
// alpha. A blender cycle gives a colour C and a weight W; the framebuffer receives
// C x W + memory x (1 - W) through the dual-source blend of the raster pipelines, whose second
// output carries W whenever the memory colour reaches the result.
#ifndef VEXEL_RASTER_BLENDER
#define VEXEL_RASTER_BLENDER

// Step 11: false when alpha compare drops the pixel.
bool rasterAlphaComparePasses(RenderParams p, RDPParams q, float value, float threshold) {
    const uint mode = rasterAlphaCompare(p);
    if (mode == 1u) return value >= q.blendColor.a;
    if (mode == 3u) return value >= threshold;
    return true;
}

// The full coverage value: 255, or 65535 for HDR targets.
float rasterCoverageRange(RenderParams p) { return rasterFlag(p, FlagUsesHDR) ? 65535.0 : 255.0; }

// Step 12: the pixel's coverage.
float rasterCoverage(RenderParams p, float combinerAlpha) {
    const float coverage = 8.0 / rasterCoverageRange(p);
    return (p.omL & OtherModeCoverageTimesAlpha) != 0u ? coverage * combinerAlpha : coverage;
}

// The four selectors of one blender cycle.
struct BlenderCycle {
    uint p, a, m, b;
};

BlenderCycle blenderCycle0(RenderParams p) {
    return BlenderCycle((p.omL >> 30) & 3u, (p.omL >> 26) & 3u, (p.omL >> 22) & 3u, (p.omL >> 18) & 3u);
}

BlenderCycle blenderCycle1(RenderParams p) {
    return BlenderCycle((p.omL >> 28) & 3u, (p.omL >> 24) & 3u, (p.omL >> 20) & 3u, (p.omL >> 16) & 3u);
}

const uint BlenderMemory = 1u; // P and M: the memory colour
const uint BlenderZero = 3u;   // A and B: zero

// What the blender reads besides its selectors.
struct BlenderInputs {
    vec3 combinerColor;
    float combinerAlpha;
    float shadeAlpha;
    vec3 blendColor;
    vec3 fogColor;
    float fogAlpha;
};

// A P or M selector as a colour; the memory colour stands as one.
vec3 blenderColor(uint select, BlenderInputs i, vec3 combined) {
    switch (select) {
    case 0u: return combined;
    case 1u: return vec3(1.0);
    case 2u: return i.blendColor;
    default: return i.fogColor;
    }
}

float blenderA(uint select, BlenderInputs i) {
    switch (select) {
    case 0u: return i.combinerAlpha;
    case 1u: return i.fogAlpha;
    case 2u: return i.shadeAlpha;
    default: return 0.0;
    }
}

float blenderB(uint select, float a) {
    if (select == 0u) return 1.0 - a;
    if (select == BlenderZero) return 0.0;
    return 1.0;
}

vec3 blenderFmod(vec3 x, float y) { return x - y * trunc(x / y); }

vec3 blenderBlend(uint P, float a, uint M, float b, BlenderInputs i, vec3 combined) {
    precise vec3 sum = blenderColor(P, i, combined) * a + blenderColor(M, i, combined) * b;
    return blenderFmod(sum, 263.0 / 255.0) / max(a + b, 1.0 / 255.0);
}

// Whether a cycle in its force-blend form reads the memory colour.
bool blenderReadsMemory(BlenderCycle c) {
    return (c.p == BlenderMemory && c.a != BlenderZero) || (c.m == BlenderMemory && c.b != BlenderZero);
}

struct BlenderResult {
    vec3 color;
    float weight;
    bool readsMemory; // the memory colour reaches the result: W goes to the second output
};

BlenderResult rasterBlend(RenderParams p, BlenderInputs i) {
    BlenderResult result;
    result.color = i.combinerColor;
    result.weight = 1.0;
    result.readsMemory = false;
    const uint cycleType = rasterCycleType(p);
    if (cycleType == CycleCopy || cycleType == CycleFill) return result;

    const bool twoCycles = cycleType == CycleTwo;
    const bool forceBlend = (p.omL & OtherModeForceBlend) != 0u;
    const BlenderCycle c0 = blenderCycle0(p);
    const BlenderCycle c1 = blenderCycle1(p);
    if (twoCycles) {
        const bool secondReads = forceBlend ? blenderReadsMemory(c1) : c1.p == BlenderMemory;
        result.readsMemory = secondReads || blenderReadsMemory(c0);
    } else {
        result.readsMemory = forceBlend ? blenderReadsMemory(c0) : c0.p == BlenderMemory;
    }

    const uint approximation = rasterBlenderApproximation(p);
    if (approximation == 1u) {
        result.weight = i.combinerAlpha * i.combinerAlpha;
        return result;
    }
    if (approximation == 2u) {
        result.color = blenderColor(c0.p, i, i.combinerColor);
        result.weight = blenderA(c0.a, i) * blenderA(c1.a, i);
        return result;
    }
    if (approximation != 0u) {
        result.color = vec3(0.0);
        result.weight = 0.0;
        return result;
    }

    // Cycle 0.
    vec3 color0;
    float weight0;
    bool handsOn = false;
    uint handed = 0u;
    if (!twoCycles && !forceBlend) {
        color0 = c0.p == BlenderMemory ? vec3(0.0) : blenderColor(c0.p, i, i.combinerColor);
        weight0 = c0.p == BlenderMemory ? 0.0 : 1.0;
    } else {
        const float a = blenderA(c0.a, i);
        const float b = blenderB(c0.b, a);
        const bool degenerate = c0.a == BlenderZero || c0.b == BlenderZero || (c0.p == c0.m && c0.b == 0u);
        const bool usesMemory = c0.p == BlenderMemory || c0.m == BlenderMemory;
        const uint kept = c0.a == BlenderZero ? c0.m : c0.p;
        if (degenerate && twoCycles) {
            color0 = vec3(0.0);
            weight0 = 0.0;
            handsOn = true;
            handed = kept;
        } else if (degenerate) {
            color0 = usesMemory ? vec3(0.0) : blenderColor(kept, i, i.combinerColor);
            weight0 = usesMemory ? 0.0 : 1.0;
        } else if (usesMemory) {
            color0 = blenderColor(c0.p == BlenderMemory ? c0.m : c0.p, i, i.combinerColor);
            weight0 = c0.p == BlenderMemory ? 1.0 - a : a;
        } else {
            color0 = blenderBlend(c0.p, a, c0.m, b, i, i.combinerColor);
            weight0 = 1.0;
        }
    }
    if (!twoCycles) {
        result.color = color0;
        result.weight = weight0;
        return result;
    }

    // Cycle 1.
    const vec3 combined = handsOn ? i.combinerColor : color0;
    if (!forceBlend) {
        result.color = c1.p == BlenderMemory ? color0 : blenderColor(c1.p, i, combined);
        result.weight = c1.p == BlenderMemory ? 0.0 : 1.0;
        return result;
    }
    const bool degenerate = c1.a == BlenderZero || c1.b == BlenderZero || (c1.p == c1.m && c1.b == 0u);
    uint P = c1.p, M = c1.m;
    if (handsOn) {
        if (P == 0u) {
            P = handed;
        } else if (M == 0u) {
            M = handed;
        }
    }
    const bool usesMemory = P == BlenderMemory || M == BlenderMemory;
    const float a = blenderA(c1.a, i);
    const float b = blenderB(c1.b, a);
    if (degenerate) {
        result.color = usesMemory ? color0 : blenderColor(c1.a == BlenderZero ? M : P, i, combined);
        result.weight = usesMemory ? 0.0 : 1.0;
    } else if (usesMemory) {
        result.color = blenderColor(P == BlenderMemory ? M : P, i, combined);
        result.weight = P == BlenderMemory ? 1.0 - a : a;
    } else {
        result.color = blenderBlend(P, a, M, b, i, combined);
        result.weight = 1.0;
    }
    return result;
}

// Step 14: the alpha written, by the coverage destination.
float rasterOutputAlpha(RenderParams p, float coverage) {
    const float range = rasterCoverageRange(p);
    switch (rasterCoverageDestination(p)) {
    case 0u: return min(coverage, 7.0 / range);
    case 1u: return coverage;
    case 2u: return 7.0 / range;
    default: return 0.0;
    }
}

#endif
