// The names the debugger shows the rasteriser and signal-processor state by (the console SDK's
// graphics names), the combiner formulas, the labels of pairs and projections, and the VI
// registers.
#include <imgui.h>

#include <cmath>

#include "renderer/display/draw_call.h"
#include "renderer/display/vi_registers.h"
#include "renderer/display/workload_helpers.h"
#include "renderer/tools/debugger.h"

namespace Vexel::tools {

namespace {

// The field of `count` bits whose lowest bit is bit `first`, moved down to bit 0: bits(0x00300000,
// 20, 2) is 3. Both shifts need an amount below 32, so `count` may be 31 at most.
uint32_t bits(uint32_t value, uint32_t first, uint32_t count) { return (value >> first) & ((1u << count) - 1u); }

// The fallback of the name functions below: the number stays visible when no name matches, so 7
// gives "Unknown (7)".
std::string unknown(uint32_t value) { return formatString("Unknown (%d)", static_cast<int>(value)); }

// "NAME(raw)" of each input of a cycle: "(A - B) * C + D".
template <typename NameOf>
std::string formula(NameOf name, const uint32_t inputs[4], const uint32_t raw[4]) {
  // The leading std::string makes each + a string concatenation, as `name` returns plain char
  // pointers. The name comes from the decoded input and the number from the raw field: inputs {1,
  // 20, 4, 20} with raw {1, 8, 4, 7} and the colour names give "(C_TEXEL0(1) - C_ZERO(8)) *
  // C_SHADE(4) + C_ZERO(7)".
  return "(" + std::string(name(inputs[0])) + "(" + std::to_string(raw[0]) + ") - " + name(inputs[1]) + "(" +
         std::to_string(raw[1]) + ")) * " + name(inputs[2]) + "(" + std::to_string(raw[2]) + ") + " +
         name(inputs[3]) + "(" + std::to_string(raw[3]) + ")";
}

}  // namespace

std::string imageFormatName(uint32_t value) {
  // Only the low byte counts, both for the match and for the number in the fallback: 0x102 gives
  // G_IM_FMT_CI and 0x101 gives "Unknown (1)".
  switch (value & 0xFF) {
    case 0: return "G_IM_FMT_RGBA";
    case 2: return "G_IM_FMT_CI";
    case 3: return "G_IM_FMT_IA";
    case 4: return "G_IM_FMT_I";
    default: return unknown(value & 0xFF);
  }
}

std::string pixelSizeName(uint32_t value) {
  // Masked like the format above, so bits from 8 up do not change the name.
  switch (value & 0xFF) {
    case 0: return "G_IM_SIZ_4b";
    case 1: return "G_IM_SIZ_8b";
    case 2: return "G_IM_SIZ_16b";
    case 3: return "G_IM_SIZ_32b";
    default: return unknown(value & 0xFF);
  }
}

std::string addressingName(uint32_t value) {
  // No mask here, unlike the two functions above: a set bit above the low two leads to the
  // fallback, so 4 gives "Unknown (4)" and not G_TX_WRAP.
  switch (value) {
    case 0: return "G_TX_WRAP";
    case 1: return "G_TX_MIRROR";
    case 2: return "G_TX_CLAMP";
    case 3: return "G_TX_MIRROR | G_TX_CLAMP";
    default: return unknown(value);
  }
}

const char* colorInputName(uint32_t input) {
  // The position in the table is the input's number as the decodeColor...Input functions return
  // it, so the order must follow theirs; a name put in the middle would shift those after it.
  static const char* const names[] = {
      "C_COMBINED",      "C_TEXEL0",        "C_TEXEL1",          "C_PRIMITIVE",       "C_SHADE",
      "C_ENVIRONMENT",   "C_KEY_CENTER",    "C_KEY_SCALE",       "C_COMBINED_ALPHA",  "C_TEXEL0_ALPHA",
      "C_TEXEL1_ALPHA",  "C_PRIMITIVE_ALPHA", "C_SHADE_ALPHA",   "C_ENV_ALPHA",       "C_LOD_FRACTION",
      "C_PRIM_LOD_FRAC", "C_NOISE",         "C_K4",              "C_K5",              "C_ONE",
      "C_ZERO"};
  // The bound comes from the table itself: with 21 names, 20 is C_ZERO and 21 or more gives
  // C_UNKNOWN.
  return input < std::size(names) ? names[input] : "C_UNKNOWN";
}

const char* alphaInputName(uint32_t input) {
  // Numbered separately from the colour inputs: 8 is A_ONE here but C_COMBINED_ALPHA there. The
  // order must match what the decodeAlpha...Input functions return.
  static const char* const names[] = {"A_COMBINED",    "A_TEXEL0",       "A_TEXEL1",        "A_PRIMITIVE",
                                      "A_SHADE",       "A_ENVIRONMENT",  "A_LOD_FRACTION",  "A_PRIM_LOD_FRAC",
                                      "A_ONE",         "A_ZERO"};
  return input < std::size(names) ? names[input] : "A_UNKNOWN";
}

std::string colorCombinerText(uint64_t combine, uint32_t cycle) {
  // The 64-bit mode holds its first word in the low half and its second in the high half; the bit
  // positions below count within these halves.
  const uint32_t w0 = static_cast<uint32_t>(combine), w1 = static_cast<uint32_t>(combine >> 32);
  uint32_t raw[4];
  // Cycle 0 selects the first set of fields; a different value, not just 1, selects the second.
  if (cycle == 0) {
    // The slots are A, B, C and D of the formula, with 4, 4, 5 and 3 bits. A w0 of 0x00108000 has
    // bits 20 and 15 set, so A and C are both 1.
    raw[0] = bits(w0, 20, 4), raw[1] = bits(w1, 28, 4), raw[2] = bits(w0, 15, 5), raw[3] = bits(w1, 15, 3);
  } else {
    // The same widths as in the first cycle at other positions; A and C again come from w0, B and
    // D from w1.
    raw[0] = bits(w0, 5, 4), raw[1] = bits(w1, 24, 4), raw[2] = bits(w0, 0, 5), raw[3] = bits(w1, 6, 3);
  }
  // Each slot goes through its own decoder to reach the shared numbering of colorInputName. The
  // raw values are kept beside the results because the text shows both.
  const uint32_t inputs[4] = {decodeColorSubAInput(raw[0]), decodeColorSubBInput(raw[1]),
                              decodeColorMulInput(raw[2]), decodeColorAddInput(raw[3])};
  return formula(colorInputName, inputs, raw);
}

std::string alphaCombinerText(uint64_t combine, uint32_t cycle) {
  const uint32_t w0 = static_cast<uint32_t>(combine), w1 = static_cast<uint32_t>(combine >> 32);
  uint32_t raw[4];
  if (cycle == 0) {
    // The alpha fields are 3 bits wide in each slot. For this cycle they are split between the
    // words like the colour fields: A and C in w0, B and D in w1.
    raw[0] = bits(w0, 12, 3), raw[1] = bits(w1, 12, 3), raw[2] = bits(w0, 9, 3), raw[3] = bits(w1, 9, 3);
  } else {
    // In the second cycle the four fields come from w1 alone. A w1 of 0x00240000 has bits 21 and
    // 18 set, so A and C are 1 while B and D are 0.
    raw[0] = bits(w1, 21, 3), raw[1] = bits(w1, 3, 3), raw[2] = bits(w1, 18, 3), raw[3] = bits(w1, 0, 3);
  }
  // A, B and D share one decoder; the multiplier C has its own, so an equal raw number there can
  // stand for another input.
  const uint32_t inputs[4] = {decodeAlphaAddSubInput(raw[0]), decodeAlphaAddSubInput(raw[1]),
                              decodeAlphaMulInput(raw[2]), decodeAlphaAddSubInput(raw[3])};
  return formula(alphaInputName, inputs, raw);
}

std::string framebufferPairLabel(uint32_t pair) { return "Framebuffers #" + std::to_string(pair); }

const char* projectionKindName(uint32_t type) {
  switch (type) {
    case ProjectionPerspective: return "Perspective";
    case ProjectionOrthographic: return "Orthographic";
    case ProjectionRectangle: return "Rectangle";
    case ProjectionTriangle: return "Triangle";
    default: return "Unknown";
  }
}

std::string projectionLabel(const Workload& workload, uint32_t pair, uint32_t projection) {
  // When either index is out of range the type stays 0, and the label takes the name of that
  // value. The pair is tested before its projections are touched, so a stale selection reads no
  // element past the end. The index is printed in both cases.
  uint32_t type = 0;
  if (pair < workload.framebufferPairs.size() && projection < workload.framebufferPairs[pair].projections.size()) {
    type = workload.framebufferPairs[pair].projections[projection].type;
  }
  return std::string(projectionKindName(type)) + " #" + std::to_string(projection);
}

const char* flushReasonText(uint32_t reason) {
  // The reason is compared as a whole value, not as a set of flags, so two reasons combined would
  // reach the default text.
  switch (reason) {
    case EndColorLoadOverlap: return "The next framebuffer pair samples from this color image.";
    case EndDepthLoadOverlap: return "The next framebuffer pair samples from this depth image.";
    case EndColorImageChange: return "The color image was changed.";
    case EndDepthImageChange: return "The depth image was changed.";
    case EndFullSync: return "All display lists were processed.";
    default: return "No valid reason provided.";
  }
}

// Turns a centre (translate) and half extents (scale) into edges in quarter pixels, hence the
// factor 4. With scale 160 and translate 160 the horizontal edges are 0 and 1280.
FixedRect viewportRect(const Viewport& viewport) {
  // lround rounds halves away from zero.
  const float sx = std::fabs(viewport.scale[0]), sy = std::fabs(viewport.scale[1]);
  // The absolute values keep the first corner at or before the second when an axis is flipped: a
  // vertical scale of -120 with translate 120 still runs from 0 to 960. Rounding comes after the
  // multiplication, so quarters survive it.
  return FixedRect(static_cast<int32_t>(std::lround((viewport.translate[0] - sx) * 4.0f)),
                   static_cast<int32_t>(std::lround((viewport.translate[1] - sy) * 4.0f)),
                   static_cast<int32_t>(std::lround((sx + viewport.translate[0]) * 4.0f)),
                   static_cast<int32_t>(std::lround((sy + viewport.translate[1]) * 4.0f)));
}

const char* blenderPMName(uint32_t value) {
  static const char* const names[] = {"CC_OR_BLENDER", "FRAMEBUFFER_COLOR", "BLEND_COLOR", "FOG_COLOR"};
  // The mask keeps the index inside the four names, so a caller may pass a field with higher bits
  // still set. The next two functions do the same.
  return names[value & 3];
}
const char* blenderAName(uint32_t value) {
  static const char* const names[] = {"CC_ALPHA", "FOG_ALPHA", "SHADE_ALPHA", "ZERO"};
  return names[value & 3];
}
const char* blenderBName(uint32_t value) {
  static const char* const names[] = {"ONE_MINUS_A", "FRAMEBUFFER_ALPHA", "ONE", "ZERO"};
  return names[value & 3];
}

// One line per field, in display order rather than bit order. For 0x0C30 the lines include
// G_AC_NONE, CVG_DST_CLAMP, Z compare 1, Z update 1 and ZMODE_DEC, as bits 4, 5, 10 and 11 are
// set.
std::vector<std::string> otherModeLowLines(uint32_t l) {
  static const char* const alphaCompare[] = {"Alpha compare: G_AC_NONE", "Alpha compare: G_AC_THRESHOLD",
                                             "Alpha compare: UNKNOWN", "Alpha compare: G_AC_DITHER"};
  static const char* const coverage[] = {
      "Coverage destination: CVG_DST_CLAMP", "Coverage destination: CVG_DST_WRAP",
      "Coverage destination: CVG_DST_FULL", "Coverage destination: CVG_DST_SAVE"};
  static const char* const zMode[] = {"Z mode: ZMODE_OPA", "Z mode: ZMODE_INTER", "Z mode: ZMODE_XLU",
                                      "Z mode: ZMODE_DEC"};
  // A two-bit field can only be 0 to 3, so the tables need exactly four entries, including a
  // filler for a value without a name.
  return {alphaCompare[bits(l, 0, 2)],
          coverage[bits(l, 8, 2)],
          formatString("Coverage multiply alpha: %d", static_cast<int>(bits(l, 12, 1))),
          formatString("Alpha coverage select: %d", static_cast<int>(bits(l, 13, 1))),
          formatString("Color on coverage: %d", static_cast<int>(bits(l, 7, 1))),
          formatString("Anti-aliasing enabled: %d", static_cast<int>(bits(l, 3, 1))),
          bits(l, 2, 1) ? "Z source: G_ZS_PRIM" : "Z source: G_ZS_PIXEL",
          formatString("Z compare: %d", static_cast<int>(bits(l, 4, 1))),
          formatString("Z update: %d", static_cast<int>(bits(l, 5, 1))),
          zMode[bits(l, 10, 2)]};
}

// Expects the whole word, with the fields at their original positions. For 0x00102000 bit 20 gives
// G_CYC_2CYCLE, and bits 12 and 13 hold 2, which is G_TF_BILERP.
std::vector<std::string> otherModeHighLines(uint32_t h) {
  static const char* const cycle[] = {"G_CYC_1CYCLE", "G_CYC_2CYCLE", "G_CYC_COPY", "G_CYC_FILL"};
  static const char* const filter[] = {"G_TF_POINT", "Unknown", "G_TF_BILERP", "G_TF_AVERAGE"};
  static const char* const detail[] = {"G_TD_CLAMP", "G_TD_SHARPEN", "G_TD_DETAIL", "G_TD_SHARPEN | G_TD_DETAIL"};
  // Indexed by bits 14 and 15: a word of 0x8000 gives entry 2 and 0xC000 entry 3, the same values
  // that tlutName in texture_dump.cpp matches without shifting.
  static const char* const lut[] = {"G_TT_NONE", "Unknown", "G_TT_RGBA16", "G_TT_IA16"};
  static const char* const alphaDither[] = {"G_AD_PATTERN", "G_AD_NOTPATTERN", "G_AD_NOISE", "G_AD_DISABLE"};
  static const char* const rgbDither[] = {"G_CD_MAGICSQ", "G_CD_BAYER", "G_CD_NOISE", "G_CD_DISABLE"};
  return {std::string("Cycle type: ") + cycle[bits(h, 20, 2)],
          std::string("Texture filtering: ") + filter[bits(h, 12, 2)],
          std::string("Texture detail: ") + detail[bits(h, 17, 2)],
          std::string("Texture LUT: ") + lut[bits(h, 14, 2)],
          std::string("Alpha Dither: ") + alphaDither[bits(h, 4, 2)],
          std::string("RGB Dither: ") + rgbDither[bits(h, 6, 2)],
          formatString("Combiner key: %s", bits(h, 8, 1) ? "G_CK_KEY" : "G_CK_NONE"),
          formatString("Texture LOD: %s", bits(h, 16, 1) ? "G_TL_LOD" : "G_TL_TILE"),
          formatString("Texture perspective: %s", bits(h, 19, 1) ? "G_TP_PERSP" : "G_TP_NONE")};
}

namespace {

// Splits one packed word into four lines. For 0x03E52239 they read 57, 34, 5 and 62, from the
// lowest field to the highest.
void burstLines(uint32_t burst) {
  ImGui::Text("H Sync Width: %u", bits(burst, 0, 8));
  ImGui::Text("Color Width: %u", bits(burst, 8, 8));
  ImGui::Text("V Sync Width: %u", bits(burst, 16, 4));
  ImGui::Text("Color Start: %u", bits(burst, 20, 10));
}

// The body runs before this returns, so the callers' lambdas may capture by reference. It must
// leave the indentation as it found it, since the Unindent here takes back one level only.
template <typename Body>
void indentedGroup(const char* label, Body body) {
  // The label is passed as an argument and not as the format, so a percent sign in it would be
  // printed as it stands.
  ImGui::Text("%s", label);
  ImGui::Indent();
  body();
  ImGui::Unindent();
}

}  // namespace

// Immediate mode: the lines go to the current ImGui window and must be issued again each frame.
// The registers are only read.
void drawVIRegisters(const VIRegisters& vi) {
  static const char* const types[] = {"BLANK", "RESERVED", "16_BIT", "TYPE_32_BIT"};
  static const char* const aaModes[] = {"RESAMP_ALWAYS_FETCH", "RESAMP_FETCH_IF_NEEDED", "RESAMP_ONLY", "Unknown"};
  ImGui::Indent();
  // A status of 0x324E, for example, shows type 16_BIT, both gamma flags at 1, Divot Enable 0,
  // Serrate 1, RESAMP_ONLY and a Pixel Advance of 3.
  indentedGroup("Status:", [&] {
    ImGui::Text("Type:");
    ImGui::SameLine();
    ImGui::Text("%s", types[bits(vi.status, 0, 2)]);
    ImGui::Text("Gamma Dither Enable: %u", bits(vi.status, 2, 1));
    ImGui::Text("Gamma Correction Enable: %u", bits(vi.status, 3, 1));
    ImGui::Text("Divot Enable: %u", bits(vi.status, 4, 1));
    ImGui::Text("V Bus Clock Enable: %u", bits(vi.status, 5, 1));
    ImGui::Text("Serrate: %u", bits(vi.status, 6, 1));
    ImGui::Text("Test Mode: %u", bits(vi.status, 7, 1));
    ImGui::Text("Anti-Aliasing Mode:");
    ImGui::SameLine();
    ImGui::Text("%s", aaModes[bits(vi.status, 8, 2)]);
    ImGui::Text("Reserved: %u", bits(vi.status, 10, 1));
    ImGui::Text("Diagnostics: %u", bits(vi.status, 11, 1));
    ImGui::Text("Pixel Advance: %u", bits(vi.status, 12, 4));
    ImGui::Text("Dither Filter: %u", bits(vi.status, 16, 1));
  });
  ImGui::Text("Origin: %u / 0x%X", vi.origin, vi.origin);
  ImGui::Text("Width: %u", vi.width);
  ImGui::Text("Intr: %u", vi.v_intr);
  ImGui::Text("V Current Line: %u", vi.v_current);
  indentedGroup("Burst:", [&] { burstLines(vi.burst); });
  ImGui::Text("V Sync: %u", vi.v_sync);
  // Two fields of one register: 0x00150C15 gives an H Sync of 3093 and a Leap of 21. This Leap is
  // separate from the register of that name below.
  indentedGroup("H Sync:", [&] {
    ImGui::Text("H Sync: %u", bits(vi.h_sync, 0, 12));
    ImGui::Text("Leap: %u", bits(vi.h_sync, 16, 5));
  });
  indentedGroup("Leap:", [&] {
    ImGui::Text("Leap A: %u", bits(vi.leap, 16, 12));
    ImGui::Text("Leap B: %u", bits(vi.leap, 0, 12));
  });
  // Start and end share a register, the start in the upper half: 0x006C02EC gives 108 and 748. The
  // vertical region is split the same way.
  indentedGroup("H Region:", [&] {
    ImGui::Text("H Start: %u", bits(vi.h_start, 16, 10));
    ImGui::Text("H End: %u", bits(vi.h_start, 0, 10));
  });
  indentedGroup("V Region:", [&] {
    ImGui::Text("V Start: %u", bits(vi.v_start, 16, 10));
    ImGui::Text("V End: %u", bits(vi.v_start, 0, 10));
  });
  indentedGroup("V Burst:", [&] { burstLines(vi.v_burst); });
  // These values come from methods of VIRegisters instead of raw fields, so the panel shows the
  // factors as that class computes them.
  indentedGroup("X Transform:", [&] {
    ImGui::Text("X Scale: %f", vi.xScaleFactor());
    ImGui::Text("X Offset: %f", vi.xOffset());
  });
  indentedGroup("Y Transform:", [&] {
    ImGui::Text("Y Scale: %f", vi.yScaleFactor());
    ImGui::Text("Y Offset: %f", vi.yOffset());
  });
  // Pairs with the Indent at the top; without it, whatever the caller draws next in this window
  // would stay shifted.
  ImGui::Unindent();
}

}  // namespace Vexel::tools
