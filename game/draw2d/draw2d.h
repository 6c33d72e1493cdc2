#pragma once
// The game's 2-D drawing: images (AssetRecord) loaded plain or LZARI-compressed into the game
// arena through the shared load buffer, the 2-D render modes, the texture-tile load, the
// scissoring textured rectangle, the tiling image drawers with their palette set-up, image
// animations, and bitmap text in four font slots.
//
// Every function is a translated game function at its console address. The drawing functions
// take in a0 the address of a word holding a display-list cursor; they append F3DEX2 commands
// there (two words each) and leave the advanced cursor in that word. Calls between them and to
// other game code go through the function map, so a mod that replaces one is honoured.
#include <cstdint>

#include "game/scene/contract.h"
#include "runtime/quorl.h"

// ---- images, rectangles and the 2-D mode --------------------------------------------------------
void getLoadBuffer(uint8_t* rdram, quorl_context* ctx);        // 0x8007B020: v0 = load buffer
void getLoadBufferSize(uint8_t* rdram, quorl_context* ctx);    // 0x8007B030: v0 = its size
void loadCompressedAsset(uint8_t* rdram, quorl_context* ctx);  // 0x8007BCF0: a0 record, a1 compressed
void set2DRenderMode(uint8_t* rdram, quorl_context* ctx);      // 0x8007BDFC: a0 cursor word, a1 mode
void loadTextureTile(uint8_t* rdram, quorl_context* ctx);      // 0x8007BEF0
void drawTexturedRect(uint8_t* rdram, quorl_context* ctx);     // 0x8007C364
void drawImagePart(uint8_t* rdram, quorl_context* ctx);        // 0x8007C718
void drawImage(uint8_t* rdram, quorl_context* ctx);            // 0x8007C9B8
void drawImageExt(uint8_t* rdram, quorl_context* ctx);         // 0x8007CE64
void stepAnimationTimer(uint8_t* rdram, quorl_context* ctx);   // 0x8007D33C
void drawAnimationFrame(uint8_t* rdram, quorl_context* ctx);   // 0x8007D39C

// ---- text --------------------------------------------------------------------------------------
void clearOwnerLinkWords(uint8_t* rdram, quorl_context* ctx);  // 0x800967F0
void loadFont(uint8_t* rdram, quorl_context* ctx);             // 0x80096810
void func_80096928(uint8_t* rdram, quorl_context* ctx);        // 0x80096928: glyph index of a character
void drawGlyph(uint8_t* rdram, quorl_context* ctx);            // 0x80096A54
void drawNumber(uint8_t* rdram, quorl_context* ctx);           // 0x80096BDC
void drawHexNumber(uint8_t* rdram, quorl_context* ctx);        // 0x80096E14
void drawText(uint8_t* rdram, quorl_context* ctx);             // 0x80096F48
void drawTextString(uint8_t* rdram, quorl_context* ctx);       // 0x8009700C
void measureTextWidth(uint8_t* rdram, quorl_context* ctx);     // 0x800973E0
void appendChar(uint8_t* rdram, quorl_context* ctx);           // 0x80097508
void removeLastChar(uint8_t* rdram, quorl_context* ctx);       // 0x80097530

namespace draw2d {

// Console addresses of the functions above.
constexpr uint32_t kGetLoadBuffer = 0x8007B020;
constexpr uint32_t kGetLoadBufferSize = 0x8007B030;
constexpr uint32_t kLoadCompressedAsset = 0x8007BCF0;
constexpr uint32_t kSet2DRenderMode = 0x8007BDFC;
constexpr uint32_t kLoadTextureTile = 0x8007BEF0;
constexpr uint32_t kDrawTexturedRect = 0x8007C364;
constexpr uint32_t kDrawImagePart = 0x8007C718;
constexpr uint32_t kDrawImage = 0x8007C9B8;
constexpr uint32_t kDrawImageExt = 0x8007CE64;
constexpr uint32_t kStepAnimationTimer = 0x8007D33C;
constexpr uint32_t kDrawAnimationFrame = 0x8007D39C;
constexpr uint32_t kClearOwnerLinkWords = 0x800967F0;
constexpr uint32_t kLoadFont = 0x80096810;
constexpr uint32_t kGlyphIndex = 0x80096928;
constexpr uint32_t kDrawGlyph = 0x80096A54;
constexpr uint32_t kDrawNumber = 0x80096BDC;
constexpr uint32_t kDrawHexNumber = 0x80096E14;
constexpr uint32_t kDrawText = 0x80096F48;
constexpr uint32_t kDrawTextString = 0x8009700C;
constexpr uint32_t kMeasureTextWidth = 0x800973E0;
constexpr uint32_t kAppendChar = 0x80097508;
constexpr uint32_t kRemoveLastChar = 0x80097530;

// Game code called from here, by console address.
constexpr uint32_t kRomDmaRead = 0x8009ED00;
constexpr uint32_t kLzariDecode = 0x800A0750;
constexpr uint32_t kGameArenaAlloc = game::scene::kGameArenaAlloc.vram;   // a0 byte count; v0 address or 0
constexpr uint32_t kOsViSetSpecialFeatures = 0x80111AF0;

// The shared asset load buffer: scratch space for compressed assets and level data. It overlaps
// the draw-queue records and the frame-pool banks.
constexpr uint32_t kLoadBuffer = 0x80168090;
constexpr uint32_t kLoadBufferSize = 282192;        // up to 0x801ACEE0

// The scheduler's pre-reset counter: non-zero while a console reset is pending.
constexpr uint32_t kPreResetCounter = 0x80224B40;

// AssetRecord fields.
constexpr uint32_t kAssetFormat = 0x00;     // byte, GBI texel format; 2 = colour-indexed
constexpr uint32_t kAssetSize = 0x01;       // byte, GBI texel size (0 4-bit .. 3 32-bit)
constexpr uint32_t kAssetWidth = 0x02;      // u16
constexpr uint32_t kAssetHeight = 0x04;     // u16
constexpr uint32_t kAssetTileWidth = 0x06;  // u16, 0 = whole width
constexpr uint32_t kAssetTileHeight = 0x08; // u16, 0 = whole height
constexpr uint32_t kAssetPalette = 0x0A;    // u16, palette number in bits 0..3
constexpr uint32_t kAssetData = 0x0C;       // texel data address, 0 until loaded
constexpr uint32_t kAssetPaletteData = 0x10;  // palette address (colour-indexed images)
constexpr uint32_t kAssetRomStart = 0x14;
constexpr uint32_t kAssetRomEnd = 0x18;
constexpr uint8_t kFormatColourIndexed = 2;

// Static set-up display lists of the 2-D modes 1..4 (game data).
constexpr uint32_t kModeLists[4] = {0x80114558, 0x801145B0, 0x80114520, 0x80114610};
// Video special features of 2-D drawing: gamma off (0x02), dither filter off (0x80).
constexpr uint32_t kSpecialFeatures2D = 0x82;

// Rectangle constants (game data, doubles): clip steps across and down, the texture step.
constexpr uint32_t kClipStepX = 0x80071090;
constexpr uint32_t kClipStepY = 0x80071098;
constexpr uint32_t kTextureStep = 0x800710A0;

// Animated images.
constexpr uint32_t kAnimPeriod = 0x00;      // f32
constexpr uint32_t kAnimTimeLeft = 0x04;    // f32
constexpr uint32_t kAnimFrame = 0x08;       // u16
constexpr uint32_t kAnimFrameCount = 0x0A;  // u16
constexpr uint32_t kAnimImages = 0x0C;      // array of AssetRecord addresses
constexpr uint32_t kAnimFrameTable = 0x10;  // 8 bytes a frame: u16 s, t, width, height; or 0

// Font slots: four 16-byte slots (the number is not checked).
constexpr uint32_t kFontSlots = 0x801B4450;
constexpr uint32_t kFontSlotSize = 16;
constexpr uint32_t kSlotHeight = 0x0;       // u16, glyph and line height
constexpr uint32_t kSlotFixedAdvance = 0x2; // u16
constexpr uint32_t kSlotSpaceWidth = 0x4;   // u16
constexpr uint32_t kSlotImage = 0x8;        // AssetRecord of the glyph image
constexpr uint32_t kSlotFontData = 0xC;     // FontFile
// FontFile: 81 glyph entries {u16 u, v, width}, then the height, fixed advance and space width.
constexpr uint32_t kGlyphCount = 81;
constexpr uint32_t kFontHeight = 0x1E6;
constexpr uint32_t kFontFixedAdvance = 0x1E8;
constexpr uint32_t kFontSpaceWidth = 0x1EA;
constexpr uint32_t kFixedAdvanceScale = 0x800722A0;  // double (game data)
constexpr uint16_t kNoGlyph = 0xFFFF;
// Non-zero: drawn characters advance by the slot's fixed advance (written by the front end).
constexpr uint32_t kFixedAdvanceFlag = 0x80114700;

// The glyph of a character (its low 8 bits) or kNoGlyph.
uint16_t glyph_index(uint32_t c);

// What a pending console reset does at the end of an asset load: the runtime's endless idle
// routine. Tests replace it with one that returns control to them (by throwing).
using ResetIdler = void (*)(uint8_t* rdram);
void set_reset_idler(ResetIdler idler);  // nullptr restores the runtime's

}  // namespace draw2d
