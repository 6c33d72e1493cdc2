// Step 10 of the raster pixel shader: the colour combiner, (A - B) x C + D on RGB and on alpha,
// once in one-cycle and fill mode and twice in two-cycle mode, with the N64's wrap of values
// outside the range its 9-bit arithmetic holds. The sums are precise so that they round as
// written.
#ifndef VEXEL_RASTER_COMBINER
#define VEXEL_RASTER_COMBINER

struct CombinerInputs {
    vec4 texel0;
    vec4 texel1;
    vec4 primitive;
    vec4 shade;
    vec4 environment;
    vec3 keyCenter;
    vec3 keyScale;
    float k4;
    float k5;
    float lodFraction;
    float primLodFraction;
    float noise;
};

// The eight input fields of one cycle.
struct CombinerCycle {
    uint rgbA, rgbB, rgbC, rgbD;
    uint alphaA, alphaB, alphaC, alphaD;
};

CombinerCycle combinerCycle0(RenderParams p) {
    CombinerCycle c;
    c.rgbA = (p.ccL >> 20) & 15u;
    c.rgbB = (p.ccH >> 28) & 15u;
    c.rgbC = (p.ccL >> 15) & 31u;
    c.rgbD = (p.ccH >> 15) & 7u;
    c.alphaA = (p.ccL >> 12) & 7u;
    c.alphaB = (p.ccH >> 12) & 7u;
    c.alphaC = (p.ccL >> 9) & 7u;
    c.alphaD = (p.ccH >> 9) & 7u;
    return c;
}

CombinerCycle combinerCycle1(RenderParams p) {
    CombinerCycle c;
    c.rgbA = (p.ccL >> 5) & 15u;
    c.rgbB = (p.ccH >> 24) & 15u;
    c.rgbC = p.ccL & 31u;
    c.rgbD = (p.ccH >> 6) & 7u;
    c.alphaA = (p.ccH >> 21) & 7u;
    c.alphaB = (p.ccH >> 3) & 7u;
    c.alphaC = (p.ccH >> 18) & 7u;
    c.alphaD = p.ccH & 7u;
    return c;
}

// Inputs 0 to 5, shared by the four RGB slots.
vec3 combinerCommonRGB(uint select, CombinerInputs i, vec3 combined) {
    switch (select) {
    case 0u: return combined;
    case 1u: return i.texel0.rgb;
    case 2u: return i.texel1.rgb;
    case 3u: return i.primitive.rgb;
    case 4u: return i.shade.rgb;
    default: return i.environment.rgb;
    }
}

vec3 combinerRGBA(uint select, CombinerInputs i, vec3 combined) {
    if (select < 6u) return combinerCommonRGB(select, i, combined);
    if (select == 6u) return vec3(1.0);
    if (select == 7u) return vec3(i.noise);
    return vec3(0.0);
}

vec3 combinerRGBB(uint select, CombinerInputs i, vec3 combined) {
    if (select < 6u) return combinerCommonRGB(select, i, combined);
    if (select == 6u) return i.keyCenter;
    if (select == 7u) return vec3(i.k4);
    return vec3(0.0);
}

vec3 combinerRGBC(uint select, CombinerInputs i, vec4 combined) {
    if (select < 6u) return combinerCommonRGB(select, i, combined.rgb);
    switch (select) {
    case 6u: return i.keyScale;
    case 7u: return vec3(combined.a);
    case 8u: return vec3(i.texel0.a);
    case 9u: return vec3(i.texel1.a);
    case 10u: return vec3(i.primitive.a);
    case 11u: return vec3(i.shade.a);
    case 12u: return vec3(i.environment.a);
    case 13u: return vec3(i.lodFraction);
    case 14u: return vec3(i.primLodFraction);
    case 15u: return vec3(i.k5);
    default: return vec3(0.0);
    }
}

vec3 combinerRGBD(uint select, CombinerInputs i, vec3 combined) {
    if (select < 6u) return combinerCommonRGB(select, i, combined);
    if (select == 6u) return vec3(1.0);
    return vec3(0.0);
}

// Alpha slots A, B and D.
float combinerAlphaABD(uint select, CombinerInputs i, float combined) {
    switch (select) {
    case 0u: return combined;
    case 1u: return i.texel0.a;
    case 2u: return i.texel1.a;
    case 3u: return i.primitive.a;
    case 4u: return i.shade.a;
    case 5u: return i.environment.a;
    case 6u: return 1.0;
    default: return 0.0;
    }
}

float combinerAlphaC(uint select, CombinerInputs i) {
    switch (select) {
    case 0u: return i.lodFraction;
    case 1u: return i.texel0.a;
    case 2u: return i.texel1.a;
    case 3u: return i.primitive.a;
    case 4u: return i.shade.a;
    case 5u: return i.environment.a;
    case 6u: return i.primLodFraction;
    default: return 0.0;
    }
}

vec4 combinerPass(CombinerCycle c, CombinerInputs i, vec4 combined) {
    precise vec3 rgb = (combinerRGBA(c.rgbA, i, combined.rgb) - combinerRGBB(c.rgbB, i, combined.rgb)) *
                           combinerRGBC(c.rgbC, i, combined) +
                       combinerRGBD(c.rgbD, i, combined.rgb);
    precise float alpha = (combinerAlphaABD(c.alphaA, i, combined.a) - combinerAlphaABD(c.alphaB, i, combined.a)) *
                              combinerAlphaC(c.alphaC, i) +
                          combinerAlphaABD(c.alphaD, i, combined.a);
    return vec4(rgb, alpha);
}

// The wrap of a value beyond -128.5/255 or 383.5/255.
float combinerWrap(float x) {
    if (x <= -128.5 / 255.0) x += 512.0 / 255.0;
    if (x >= 383.5 / 255.0) x -= 512.0 / 255.0;
    return x;
}

// The wrap of a combined channel that the next pass multiplies (its RGB C is combined).
float combinerWrapMultiplied(float x) {
    if (x <= -256.0 / 255.0) x += 512.0 / 255.0;
    if (x >= 256.0 / 255.0) x -= 512.0 / 255.0;
    return x;
}

vec4 combinerWrapClamp(vec4 x) {
    return clamp(vec4(combinerWrap(x.r), combinerWrap(x.g), combinerWrap(x.b), combinerWrap(x.a)), 0.0, 1.0);
}

struct CombinerResult {
    vec4 color;         // the combiner output
    float alphaCompare; // the value alpha compare tests: the first pass's alpha
};

CombinerResult rasterCombine(RenderParams p, CombinerInputs i) {
    CombinerResult result;
    const uint cycleType = rasterCycleType(p);
    if (cycleType == CycleCopy) {
        result.color = combinerWrapClamp(i.texel0);
        result.alphaCompare = result.color.a;
        return result;
    }
    if (cycleType == CycleTwo) {
        const vec4 first = combinerPass(combinerCycle0(p), i, vec4(0.0));
        const CombinerCycle second = combinerCycle1(p);
        vec4 combined;
        if (second.rgbC == 0u) {
            combined.rgb = vec3(combinerWrapMultiplied(first.r), combinerWrapMultiplied(first.g),
                                combinerWrapMultiplied(first.b));
        } else {
            combined.rgb = vec3(combinerWrap(first.r), combinerWrap(first.g), combinerWrap(first.b));
        }
        combined.a = combinerWrap(first.a);
        CombinerInputs swapped = i;
        swapped.texel0 = i.texel1;
        swapped.texel1 = i.texel0;
        result.color = combinerWrapClamp(combinerPass(second, swapped, combined));
        result.alphaCompare = clamp(combinerWrap(first.a), 0.0, 1.0);
        return result;
    }
    const vec4 only = combinerPass(combinerCycle1(p), i, vec4(0.0));
    result.color = combinerWrapClamp(only);
    result.alphaCompare = result.color.a;
    return result;
}

#endif
