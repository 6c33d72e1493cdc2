/*
 * Computes on the CPU what one pixel of a draw comes to, as a reference for rendered results.
 * shadePixel runs combine, then the alpha and coverage tests, then blend; blendOver mixes its
 * output with the memory colour. rasterRandom yields the noise and alpha threshold for a pixel.
 * Selectors are unpacked from the words of RenderParams, and no state is held between calls.
 */
#include "tests/renderer/support/raster_reference.h"

#include <algorithm>
#include <cmath>

namespace rasterref {

namespace {

using Vexel::RenderParams;

struct Rgb {
    float r, g, b;
};

Rgb splat(float v) { return {v, v, v}; }
Rgb rgbOf(const Color &c) { return {c[0], c[1], c[2]}; }

uint32_t cycleType(const RenderParams &p) { return (p.omH >> 20) & 3u; }

struct Inputs {
    Color texel0, texel1, prim, shade, env;
    Rgb keyCenter, keyScale;
    float k4, k5, lod, primLod, noise;
};

// Selectors 0 to 5 mean the same for all four colour inputs; the callers test s < 6 first, so the
// default stands for 5.
Rgb common(uint32_t s, const Inputs &i, const Rgb &combined) {
    switch (s) {
    case 0: return combined;
    case 1: return rgbOf(i.texel0);
    case 2: return rgbOf(i.texel1);
    case 3: return rgbOf(i.prim);
    case 4: return rgbOf(i.shade);
    default: return rgbOf(i.env);
    }
}

Rgb rgbA(uint32_t s, const Inputs &i, const Rgb &c) {
    if (s < 6) return common(s, i, c);
    if (s == 6) return splat(1.0f);
    if (s == 7) return splat(i.noise);
    return splat(0.0f);
}

Rgb rgbB(uint32_t s, const Inputs &i, const Rgb &c) {
    if (s < 6) return common(s, i, c);
    if (s == 6) return i.keyCenter;
    if (s == 7) return splat(i.k4);
    return splat(0.0f);
}

// C can also take alphas, spread over the three channels. The combined alpha comes separately
// because c holds colour only; selectors 16 to 31 give zero.
Rgb rgbC(uint32_t s, const Inputs &i, const Rgb &c, float combinedAlpha) {
    if (s < 6) return common(s, i, c);
    switch (s) {
    case 6: return i.keyScale;
    case 7: return splat(combinedAlpha);
    case 8: return splat(i.texel0[3]);
    case 9: return splat(i.texel1[3]);
    case 10: return splat(i.prim[3]);
    case 11: return splat(i.shade[3]);
    case 12: return splat(i.env[3]);
    case 13: return splat(i.lod);
    case 14: return splat(i.primLod);
    case 15: return splat(i.k5);
    default: return splat(0.0f);
    }
}

Rgb rgbD(uint32_t s, const Inputs &i, const Rgb &c) {
    if (s < 6) return common(s, i, c);
    return splat(s == 6 ? 1.0f : 0.0f);
}

float alphaABD(uint32_t s, const Inputs &i, float combined) {
    const float values[] = {combined, i.texel0[3], i.texel1[3], i.prim[3], i.shade[3], i.env[3], 1.0f, 0.0f};
    return values[s & 7];
}

// Unlike alphaABD, slot 0 is the lod fraction and slot 6 primLod, so the combined alpha cannot be
// a multiplier here.
float alphaC(uint32_t s, const Inputs &i) {
    const float values[] = {i.lod, i.texel0[3], i.texel1[3], i.prim[3], i.shade[3], i.env[3], i.primLod, 0.0f};
    return values[s & 7];
}

struct Fields {
    uint32_t a, b, c, d, aa, ab, ac, ad;
};

// The selectors are scattered over both words; ccL = 0x00100000 gives a = 1, which is texel0.
Fields cycle0(const RenderParams &p) {
    return {(p.ccL >> 20) & 15, (p.ccH >> 28) & 15, (p.ccL >> 15) & 31, (p.ccH >> 15) & 7,
            (p.ccL >> 12) & 7,  (p.ccH >> 12) & 7,  (p.ccL >> 9) & 7,   (p.ccH >> 9) & 7};
}

// Also supplies the fields of the only pass when combine runs just one.
Fields cycle1(const RenderParams &p) {
    return {(p.ccL >> 5) & 15, (p.ccH >> 24) & 15, p.ccL & 31, (p.ccH >> 6) & 7,
            (p.ccH >> 21) & 7, (p.ccH >> 3) & 7,   (p.ccH >> 18) & 7, p.ccH & 7};
}

float mulAdd(float a, float b, float c, float d) { return (a - b) * c + d; }

// Evaluates (A - B) * C + D per channel without clamping, so results can leave 0 to 1: A = D = 0
// with B = C = 1 gives -1.
Color pass(const Fields &f, const Inputs &i, const Color &combined) {
    const Rgb c = rgbOf(combined);
    const Rgb A = rgbA(f.a, i, c), B = rgbB(f.b, i, c), C = rgbC(f.c, i, c, combined[3]), D = rgbD(f.d, i, c);
    const float alpha = mulAdd(alphaABD(f.aa, i, combined[3]), alphaABD(f.ab, i, combined[3]), alphaC(f.ac, i),
                               alphaABD(f.ad, i, combined[3]));
    return {mulAdd(A.r, B.r, C.r, D.r), mulAdd(A.g, B.g, C.g, D.g), mulAdd(A.b, B.b, C.b, D.b), alpha};
}

// Brings a value back towards a window of 512 steps of 1/255, from -128.5 to 383.5 steps: 400
// becomes -112, which a later clamp turns to 0, while 300 stays and clamps to 1.
float wrap(float x) {
    if (x <= float(-128.5 / 255.0)) x += float(512.0 / 255.0);
    if (x >= float(383.5 / 255.0)) x -= float(512.0 / 255.0);
    return x;
}

// The window is centred on zero here, so 300 steps become -212. combine uses it for a first-cycle
// colour that the second cycle multiplies by.
float wrapMultiplied(float x) {
    if (x <= float(-256.0 / 255.0)) x += float(512.0 / 255.0);
    if (x >= float(256.0 / 255.0)) x -= float(512.0 / 255.0);
    return x;
}

Color wrapClamp(const Color &x) {
    Color out;
    for (int k = 0; k < 4; k++) out[k] = std::clamp(wrap(x[k]), 0.0f, 1.0f);
    return out;
}

// The blender.
struct Selectors {
    // A cycle mixes p * a + m * b: p and m select colours, a and b their weights.
    uint32_t p, a, m, b;
};
constexpr uint32_t Memory = 1, Zero = 3;

struct BlendInputs {
    Rgb combiner;
    float combinerAlpha, shadeAlpha;
    Rgb blendColor, fogColor;
    float fogAlpha;
};

Rgb colour(uint32_t s, const BlendInputs &i, const Rgb &combined) {
    switch (s) {
    case 0: return combined;
    // The memory colour is not known here and reads as white; blend usually carries memory through
    // the weight instead.
    case 1: return splat(1.0f);
    case 2: return i.blendColor;
    default: return i.fogColor;
    }
}

float selectA(uint32_t s, const BlendInputs &i) {
    const float values[] = {i.combinerAlpha, i.fogAlpha, i.shadeAlpha, 0.0f};
    return values[s & 3];
}

// 0 is the complement of a, 3 is zero, and 1 and 2 count as full weight.
float selectB(uint32_t s, float a) { return s == 0 ? 1.0f - a : s == Zero ? 0.0f : 1.0f; }

float fmodShader(float x, float y) { return x - y * std::trunc(x / y); }

Rgb blendSum(uint32_t P, float a, uint32_t M, float b, const BlendInputs &i, const Rgb &combined) {
    const Rgb cp = colour(P, i, combined), cm = colour(M, i, combined);
    // The sum wraps at 263/255 and is then divided by the total weight, which is kept off zero: p
    // = q = a = b = 1 gives (2 - 1.0314) / 2, about 0.484.
    const float m = float(263.0 / 255.0), d = std::max(a + b, float(1.0 / 255.0));
    auto one = [&](float p, float q) { return fmodShader(p * a + q * b, m) / d; };
    return {one(cp.r, cm.r), one(cp.g, cm.g), one(cp.b, cm.b)};
}

bool readsMemory(const Selectors &c) { return (c.p == Memory && c.a != Zero) || (c.m == Memory && c.b != Zero); }

struct Blended {
    Rgb color;
    // Share of color in the result, the rest being memory; shadePixel uses it only when
    // readsMemory is set.
    float weight;
    bool readsMemory;
};

// Reduces up to two cycles to one colour and one weight, since memory is mixed in afterwards by
// blendOver. A real mix with memory therefore returns the other input and that input's weight.
Blended blend(const RenderParams &p, const BlendInputs &i) {
    Blended out{i.combiner, 1.0f, false};
    const uint32_t type = cycleType(p);
    if (type == 2 || type == 3) return out;
    const bool two = type == 1, force = (p.omL & (1u << 14)) != 0;
    const Selectors c0{(p.omL >> 30) & 3, (p.omL >> 26) & 3, (p.omL >> 22) & 3, (p.omL >> 18) & 3};
    const Selectors c1{(p.omL >> 28) & 3, (p.omL >> 24) & 3, (p.omL >> 20) & 3, (p.omL >> 16) & 3};
    out.readsMemory = two ? (force ? readsMemory(c1) : c1.p == Memory) || readsMemory(c0)
                          : (force ? readsMemory(c0) : c0.p == Memory);
    const uint32_t approximation = (p.flags >> 5) & 3;
    if (approximation == 1) {
        out.weight = i.combinerAlpha * i.combinerAlpha;
        return out;
    }
    if (approximation == 2) {
        out.color = colour(c0.p, i, i.combiner);
        out.weight = selectA(c0.a, i) * selectA(c1.a, i);
        return out;
    }
    if (approximation != 0) return {splat(0.0f), 0.0f, out.readsMemory};

    Rgb color0;
    float weight0;
    // Set when the first of two cycles merely passes one input on; the second then puts that
    // input's selector in place of its own selector 0. With handed == Memory and c1.p == 0, P
    // becomes Memory and a real mix weights M by 1 - a.
    bool handsOn = false;
    uint32_t handed = 0;
    if (!two && !force) {
        color0 = c0.p == Memory ? splat(0.0f) : colour(c0.p, i, i.combiner);
        weight0 = c0.p == Memory ? 0.0f : 1.0f;
    } else {
        const float a = selectA(c0.a, i), b = selectB(c0.b, a);
        // No real mix: one weight is zero, or both inputs are the same and the weights add up to
        // one.
        const bool degenerate = c0.a == Zero || c0.b == Zero || (c0.p == c0.m && c0.b == 0);
        const bool usesMemory = c0.p == Memory || c0.m == Memory;
        const uint32_t kept = c0.a == Zero ? c0.m : c0.p;
        if (degenerate && two) {
            color0 = splat(0.0f);
            weight0 = 0.0f;
            handsOn = true;
            handed = kept;
        } else if (degenerate) {
            color0 = usesMemory ? splat(0.0f) : colour(kept, i, i.combiner);
            weight0 = usesMemory ? 0.0f : 1.0f;
        } else if (usesMemory) {
            color0 = colour(c0.p == Memory ? c0.m : c0.p, i, i.combiner);
            weight0 = c0.p == Memory ? 1.0f - a : a;
        } else {
            color0 = blendSum(c0.p, a, c0.m, b, i, i.combiner);
            weight0 = 1.0f;
        }
    }
    if (!two) return {color0, weight0, out.readsMemory};

    const Rgb combined = handsOn ? i.combiner : color0;
    if (!force) {
        if (c1.p == Memory) return {color0, 0.0f, out.readsMemory};
        return {colour(c1.p, i, combined), 1.0f, out.readsMemory};
    }
    // Tested on the selectors as given: if p and m are both 0, only P is replaced below, and a
    // later comparison could miss that they were equal.
    const bool degenerate = c1.a == Zero || c1.b == Zero || (c1.p == c1.m && c1.b == 0);
    uint32_t P = c1.p, M = c1.m;
    if (handsOn) {
        if (P == 0) {
            P = handed;
        } else if (M == 0) {
            M = handed;
        }
    }
    const bool usesMemory = P == Memory || M == Memory;
    const float a = selectA(c1.a, i), b = selectB(c1.b, a);
    if (degenerate) {
        if (usesMemory) return {color0, 0.0f, out.readsMemory};
        return {colour(c1.a == Zero ? M : P, i, combined), 1.0f, out.readsMemory};
    }
    if (usesMemory) {
        return {colour(P == Memory ? M : P, i, combined), P == Memory ? 1.0f - a : a, out.readsMemory};
    }
    return {blendSum(P, a, M, b, i, combined), 1.0f, out.readsMemory};
}

}  // namespace

CombinerOutput combine(const PixelInputs &in) {
    const RenderParams &p = in.params;
    const Vexel::RDPParams &q = in.rdp;
    Inputs i{in.texel0,
             in.texel1,
             {q.primColor[0], q.primColor[1], q.primColor[2], q.primColor[3]},
             in.shade,
             {q.envColor[0], q.envColor[1], q.envColor[2], q.envColor[3]},
             {q.keyCenter[0], q.keyCenter[1], q.keyCenter[2]},
             {q.keyScale[0], q.keyScale[1], q.keyScale[2]},
             float(q.convertK[4]) / 255.0f,
             float(q.convertK[5]) / 255.0f,
             in.lodFraction,
             q.primLOD[0],
             in.noise};
    const uint32_t type = cycleType(p);
    if (type == 2) {
        const Color out = wrapClamp(in.texel0);
        return {out, out[3]};
    }
    if (type == 1) {
        const Color first = pass(cycle0(p), i, {0, 0, 0, 0});
        const Fields second = cycle1(p);
        Color combined;
        for (int k = 0; k < 3; k++) combined[k] = second.c == 0 ? wrapMultiplied(first[k]) : wrap(first[k]);
        combined[3] = wrap(first[3]);
        // The texels trade places for the second cycle, so its selector 1 reads texel1.
        std::swap(i.texel0, i.texel1);
        // The alpha compare gets the first cycle's alpha, not the final one.
        return {wrapClamp(pass(second, i, combined)), std::clamp(wrap(first[3]), 0.0f, 1.0f)};
    }
    const Color out = wrapClamp(pass(cycle1(p), i, {0, 0, 0, 0}));
    return {out, out[3]};
}

PixelOutput shadePixel(const PixelInputs &in) {
    const RenderParams &p = in.params;
    PixelOutput out;
    const CombinerOutput combined = combine(in);
    const uint32_t compare = p.omL & 3;
    if ((compare == 1 && combined.alphaCompare < in.rdp.blendColor[3]) ||
        (compare == 3 && combined.alphaCompare < in.alphaThreshold)) {
        out.discarded = true;
        return out;
    }
    const float range = (p.flags & (1u << 29)) != 0 ? 65535.0f : 255.0f;
    float coverage = 8.0f / range;
    if ((p.omL & (1u << 12)) != 0) coverage *= combined.color[3];
    // Full coverage is 8 steps. Scaled by an alpha of 0.1 it is 0.8 of a step and the pixel is
    // dropped; 0.25 gives 2 steps and stays.
    if (coverage < 1.0f / range) {
        out.discarded = true;
        return out;
    }
    const Vexel::RDPParams &q = in.rdp;
    const BlendInputs blendInputs{rgbOf(combined.color),
                                  combined.color[3],
                                  in.shade[3],
                                  {q.blendColor[0], q.blendColor[1], q.blendColor[2]},
                                  {q.fogColor[0], q.fogColor[1], q.fogColor[2]},
                                  q.fogColor[3]};
    const Blended blended = blend(p, blendInputs);
    out.factor = {1, 1, 1, blended.readsMemory ? blended.weight : 1.0f};
    float alpha = 0.0f;
    // Stores coverage as alpha: a full 8 steps becomes 7, 8, 7 or 0 for modes 0 to 3.
    switch ((p.omL >> 8) & 3) {
    case 0: alpha = std::min(coverage, 7.0f / range); break;
    case 1: alpha = coverage; break;
    case 2: alpha = 7.0f / range; break;
    default: break;
    }
    out.color = {blended.color.r, blended.color.g, blended.color.b, alpha};
    return out;
}

// Colour 1 over memory 0.2 with a factor of 0.25 gives 0.4. Alpha is not weighted: it replaces the
// stored one, or is added to it and clamped.
Color blendOver(const PixelOutput &pixel, const Color &memory, bool coverageAlphaAdd) {
    if (pixel.discarded) return memory;
    Color out;
    const float w = std::clamp(pixel.factor[3], 0.0f, 1.0f);
    for (int k = 0; k < 3; k++) out[k] = std::clamp(pixel.color[k], 0.0f, 1.0f) * w + memory[k] * (1.0f - w);
    out[3] = std::clamp(coverageAlphaAdd ? pixel.color[3] + memory[3] : pixel.color[3], 0.0f, 1.0f);
    return out;
}

void rasterRandom(uint32_t frameCount, uint32_t instanceIndex, uint32_t x, uint32_t y, float &noise,
                  float &alphaThreshold) {
    uint32_t state = pixelref::initRand(frameCount, instanceIndex * y * x);
    auto next = [&] {
        state = state * 1664525u + 1013904223u;
        // The low 24 bits fit a float exactly, so the value can be 0 but never reaches 1.
        return float(state & 0xFFFFFFu) / 16777216.0f;
    };
    // Both values come from one sequence, so swapping these two draws would exchange them.
    noise = next();
    alphaThreshold = next();
}

}  // namespace rasterref
