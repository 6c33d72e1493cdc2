// The texts, typed texts, pictures and filled rectangles drawn over a scripted sequence in place
// of the HUD: the handler of commands 50..53 that places, colours, moves, fades and types each
// text box and loads the fonts and pictures its script will need, the draw list sorted by
// priority, and the overlay display list built each frame in two alternating work buffers.
//
// A work buffer holds 18,400 bytes. Before a box is drawn its commands are counted at most (the
// 2-D routines' commands per glyph, per image tile and for the palette); a box that would not fit
// with the closing G_ENDDL is left out, so the list always ends inside its buffer.
#include <cstdio>

#include "game/console_call.h"
#include "game/draw2d/draw2d.h"
#include "game/scene/event_scripts.h"

namespace game::scene {

using namespace script;

namespace {

constexpr uint32_t kAppendOverlayDisplayListCall = 0x8007AD1C;

// ScriptTextBox fields.
namespace box {
// The text for commands 50 and 51, the picture's asset record for 52; command 53 draws without it.
constexpr uint32_t kAddress = 0;
constexpr uint32_t kX = 4, kY = 6;              // i16
constexpr uint32_t kWidth = 8, kHeight = 10;    // u16
constexpr uint32_t kTargetX = 12, kTargetY = 14;  // i16
constexpr uint32_t kColour = 16, kTargetColour = 20;  // four bytes each
// Time left, counted down by animate; 0 means that nothing is moving, fading or being typed.
constexpr uint32_t kMoveTime = 24, kFadeTime = 28, kTypingTimer = 32;  // f32
// What step_towards could not apply in whole units, kept for the next frame; one float for each
// coordinate and each colour byte.
constexpr uint32_t kFractionX = 36, kFractionY = 40, kColourFractions = 44;  // f32
constexpr uint32_t kTypingInterval = 64;  // f32
constexpr uint32_t kScaleX = 68, kScaleY = 72;  // f32
constexpr uint32_t kShown = 78;     // i16, 0xFFFF = all
constexpr uint32_t kFlags = 80;     // u16
constexpr uint32_t kFont = 82, kOwner = 83, kPriority = 84, kNextBox = 85;  // bytes
constexpr uint16_t kInUse = 0x8000, kVisible = 0x4000, kAlignment = 3;
constexpr uint16_t kAll = 0xFFFF;
}  // namespace box

constexpr uint32_t kBufferSelect = 0x80121CE6;  // u16
// Holds the address of the next free command. The 2-D routines are given the address of this word,
// so that they can advance the cursor themselves.
constexpr uint32_t kCursorWord = 0x803A69E4;
constexpr uint32_t kPictureTable = 0x80121CE8;
constexpr uint32_t kBoxScale = 0x80074C00, kTypingStart = 0x80074C04, kPlainTextScale = 0x80074F48;
// The fonts of the look-ahead: AssetRecords and font files on the cartridge.
constexpr uint32_t kFontRecords = 0x80116860, kFontRecordBytes = 28;
constexpr uint32_t kFontFiles = 0xB04729C0, kFontFileStride = 0x1F0, kFontFileBytes = 0x1EC;
constexpr uint32_t kFontCount = 4;

constexpr uint32_t kGDL = 0xDE000000, kGEndDL = 0xDF000000, kGSetPrimColor = 0xFA000000, kGFillRect = 0xF6000000;
constexpr uint32_t kFullScreenViewport = 0x1000138;
constexpr uint32_t kCommandBytes = 8;
// What the 2-D routines append at most: a textured rectangle with its tile load, the palette set-up
// of an image, the render mode.
constexpr uint32_t kRectCommands = 10, kPaletteCommands = 8, kModeCommands = 1;
// Bounds the search for a text's end and keeps the size sum within 32 bits: 2,097,152 characters
// of 10 commands of 8 bytes are 167,772,160 bytes, which still fits when added to a buffer
// address.
constexpr uint32_t kLongestText = 1u << 21;

uint32_t box_address(uint32_t i) { return kTextBoxes + kTextBoxBytes * i; }
// Returns 255 for an address that is not exactly the start of a slot. Below kSlots the subtraction
// wraps, which the first test catches.
uint32_t slot_index(uint32_t slot) {
  const uint32_t offset = slot - kSlots;
  return slot >= kSlots && offset % kSlotBytes == 0 && offset / kSlotBytes < static_cast<uint32_t>(kSlotCount)
             ? offset / kSlotBytes
             : 255;
}
// Clears before it sets, so a field such as the alignment can be replaced in one call by clearing
// its mask and setting the new value.
void set_flags(uint8_t* rdram, uint32_t b, uint16_t set, uint16_t clear) {
  wr16(rdram, b + box::kFlags, static_cast<uint16_t>((rd16(rdram, b + box::kFlags) & ~clear) | set));
}

// The box comes back in use but neither visible nor linked, and its other fields are those of the
// last user; new_box fills them.
uint32_t alloc_box(uint8_t* rdram) {
  for (uint32_t i = 0; i < static_cast<uint32_t>(kTextBoxCount); ++i) {
    if ((rd16(rdram, box_address(i) + box::kFlags) & box::kInUse) == 0) {
      wr16(rdram, box_address(i) + box::kFlags, box::kInUse);
      return box_address(i);
    }
  }
  return 0;
}

// Moves a box to its place for the priority, whether or not it was in the list. The list runs from
// low to high priority and is drawn in that order, so higher boxes cover lower ones.
void link_box(uint8_t* rdram, uint32_t b, uint8_t priority) {
  const uint32_t offset = b - kTextBoxes;
  if (b < kTextBoxes || offset % kTextBoxBytes != 0 || offset / kTextBoxBytes >= static_cast<uint32_t>(kTextBoxCount)) return;
  const uint8_t i = static_cast<uint8_t>(offset / kTextBoxBytes);
  auto next_of = [&](uint8_t k) { return rd8(rdram, box_address(k) + box::kNextBox); };
  auto set_next = [&](uint8_t k, uint8_t v) { wr8(rdram, box_address(k) + box::kNextBox, v); };
  auto priority_of = [&](uint8_t k) { return rd8(rdram, box_address(k) + box::kPriority); };
  // Unlink.
  if (rd8(rdram, kTextBoxHead) == i) {
    wr8(rdram, kTextBoxHead, next_of(i));
  } else {
    uint8_t k = rd8(rdram, kTextBoxHead);
    // The index test stops at the end mark and the step count stops a chain that loops. A box that
    // is not in the list is simply not found.
    for (int steps = 0; k < kTextBoxCount && steps < kTextBoxCount; ++steps, k = next_of(k)) {
      if (next_of(k) == i) {
        set_next(k, next_of(i));
        break;
      }
    }
  }
  wr8(rdram, b + box::kPriority, priority);
  // Insert in front of the boxes of its priority.
  const uint8_t head = rd8(rdram, kTextBoxHead);
  // An empty list, or a first box of equal or higher priority: the box becomes the new head.
  if (head >= kTextBoxCount || priority_of(head) >= priority) {
    set_next(i, head >= kTextBoxCount ? kEndOfList : head);
    wr8(rdram, kTextBoxHead, i);
    return;
  }
  uint8_t k = head;
  for (int steps = 0; steps < kTextBoxCount; ++steps) {
    const uint8_t n = next_of(k);
    // Stops at the last box of lower priority. With priorities 0, 2, 5 and a new 2, k stays on the
    // 0, so the new box is drawn before the older 2 and lies beneath it.
    if (n >= kTextBoxCount || priority_of(n) >= priority) break;
    k = n;
  }
  // The successor must be read before k is pointed at the box, or the box would become its own
  // successor.
  set_next(i, next_of(k));
  set_next(k, i);
}

// One value moving to its target: the share d / (d + rest) of the way, with the fraction carried.
int32_t step_towards(uint8_t* rdram, uint32_t fraction, int32_t value, int32_t target, float share) {
  // From 10 to 20 with a share of 0.25, f is 2.5: the value becomes 12 and 0.5 is carried. A next
  // share of 1/3 gives 0.5 + 8/3 = 3.17, so 15, exactly half way after half the time.
  float f = rdf(rdram, fraction) + static_cast<float>(target - value) * share;
  const int32_t whole = quorl::trunc_w_s(f);
  f -= static_cast<float>(whole);
  wrf(rdram, fraction, f);
  return value + whole;
}

void animate(uint8_t* rdram, uint32_t b) {
  const float d = rdf(rdram, kFrameTimeScale);
  float move = rdf(rdram, b + box::kMoveTime);
  if (move > 0.0f) {
    const float rest = move - d;
    // The last step copies the target instead of adding, so rounding cannot leave the box beside
    // it.
    if (rest <= 0.0f) {
      wr16(rdram, b + box::kX, rd16(rdram, b + box::kTargetX));
      wr16(rdram, b + box::kY, rd16(rdram, b + box::kTargetY));
      wrf(rdram, b + box::kMoveTime, 0.0f);
    } else {
      // d + rest is the time left before this frame, so the share is of the remaining way, not of
      // the whole move; it grows as the time runs out.
      const float share = d / (d + rest);
      // k is 0 for x and 1 for y, which relies on each pair of fields lying next to each other.
      for (uint32_t k = 0; k < 2; ++k) {
        const int32_t v = step_towards(rdram, b + box::kFractionX + 4 * k, rds16(rdram, b + box::kX + 2 * k),
                                       rds16(rdram, b + box::kTargetX + 2 * k), share);
        wr16(rdram, b + box::kX + 2 * k, static_cast<uint16_t>(v));
      }
      wrf(rdram, b + box::kMoveTime, rest);
    }
  }
  const float fade = rdf(rdram, b + box::kFadeTime);
  if (fade > 0.0f) {
    const float rest = fade - d;
    if (rest <= 0.0f) {
      // Copies all four bytes at once, alpha included.
      wr32(rdram, b + box::kColour, rd32(rdram, b + box::kTargetColour));
      wrf(rdram, b + box::kFadeTime, 0.0f);
    } else {
      const float share = d / (d + rest);
      for (uint32_t k = 0; k < 4; ++k) {
        const int32_t v = step_towards(rdram, b + box::kColourFractions + 4 * k, rd8(rdram, b + box::kColour + k),
                                       rd8(rdram, b + box::kTargetColour + k), share);
        wr8(rdram, b + box::kColour + k, static_cast<uint8_t>(v));
      }
      wrf(rdram, b + box::kFadeTime, rest);
    }
  }
  float timer = rdf(rdram, b + box::kTypingTimer);
  if (timer > 0.0f) {
    timer -= d;
    const float interval = rdf(rdram, b + box::kTypingInterval);
    if (timer <= 0.0f && interval <= 0.0f) {
      // No time per character: the whole text at once.
      wr16(rdram, b + box::kShown, box::kAll);
      timer = 0.0f;
    }
    // Short intervals can show several characters in one frame: a timer of -2.5 with an interval
    // of 1 adds three and ends at 0.5. A count still at kAll wraps to 0 on its first step, so
    // typing starts from nothing.
    while (timer <= 0.0f && interval > 0.0f) {
      wr16(rdram, b + box::kShown, static_cast<uint16_t>(rd16(rdram, b + box::kShown) + 1));
      timer += interval;
    }
    // The loop leaves the timer above 0, so typing goes on until draw_box reports the whole text
    // or opcode 36 stops it.
    wrf(rdram, b + box::kTypingTimer, timer);
  }
}

bool has_data(const uint8_t* rdram, uint32_t record) { return rd32(rdram, record + draw2d::kAssetData) != 0; }
bool on_cartridge(const uint8_t* rdram, uint32_t record) { return rd32(rdram, record + draw2d::kAssetRomStart) != 0; }

// The fonts and pictures of the rest of the script, from the instruction at p.
void look_ahead(uint8_t* rdram, quorl_context* ctx, uint32_t p, uint16_t command) {
  wr8(rdram, kOpcode, 255);
  for (;;) {
    // The decoder returns the instruction's length. It writes the same registers that the handlers
    // read, so their contents are lost after a look-ahead. The walk ends only at opcode 0.
    p += decode_script_instruction(rdram, p, command);
    const uint8_t op = rd8(rdram, kOpcode);
    if (op == 0) return;
    const uint32_t n = rd8(rdram, kCommandReg);
    if (op == 31) {
      const uint32_t record = rd32(rdram, kPictureTable + 4 * n);
      // A picture is loaded only if it is absent and its record names a place on the cartridge, so
      // repeated uses in a script load it once.
      if (!has_data(rdram, record) && on_cartridge(rdram, record)) call(rdram, ctx, draw2d::kLoadCompressedAsset, {record, 1});
    } else if (op == 28 && n < kFontCount) {
      const uint32_t record = kFontRecords + kFontRecordBytes * n;
      // Font 2 starts at 0xB04729C0 + 2 * 0x1F0 = 0xB0472DA0 and ends at 0xB0472F8C.
      const uint32_t start = kFontFiles + kFontFileStride * n, end = start + kFontFileBytes;
      if (has_data(rdram, record)) continue;
      // Font 0 loads its font file first and the compressed asset only if the record still has no
      // data; the other fonts load the asset first and then always the font file.
      if (n == 0) {
        call(rdram, ctx, draw2d::kLoadFont, {start, end, record, 0});
        if (!has_data(rdram, record) && on_cartridge(rdram, record)) call(rdram, ctx, draw2d::kLoadCompressedAsset, {record, 1});
      } else {
        if (on_cartridge(rdram, record)) call(rdram, ctx, draw2d::kLoadCompressedAsset, {record, 1});
        call(rdram, ctx, draw2d::kLoadFont, {start, end, record, n});
      }
    }
  }
}

void new_box(uint8_t* rdram, quorl_context* ctx, uint32_t slot, uint32_t next) {
  const uint32_t b = alloc_box(rdram);
  // Stored even when it is 0, so that the script's later box commands are skipped instead of
  // acting on an earlier box.
  wr32(rdram, slot + kObject, b);
  if (b == 0) {
    std::fprintf(stderr, "Event-script text box not made: all %d boxes are taken\n", kTextBoxCount);
  } else {
    // Visible from the start, but a text or picture box is not drawn until a command gives it an
    // address.
    wr16(rdram, b + box::kFlags, box::kInUse | box::kVisible);
    wr8(rdram, b + box::kFont, 1);
    for (uint32_t a : {box::kX, box::kY, box::kTargetX, box::kTargetY, box::kWidth, box::kHeight}) wr16(rdram, b + a, 0);
    for (uint32_t a : {box::kMoveTime, box::kFadeTime, box::kTypingTimer}) wrf(rdram, b + a, 0.0f);
    wr32(rdram, b + box::kColour, 0xFFFFFFFF);
    wr16(rdram, b + box::kShown, box::kAll);
    wr32(rdram, b + box::kAddress, 0);
    wr32(rdram, b + box::kScaleX, rd32(rdram, kBoxScale));
    wr32(rdram, b + box::kScaleY, rd32(rdram, kBoxScale));
    // Drawing finds the box's command through this slot index.
    wr8(rdram, b + box::kOwner, static_cast<uint8_t>(slot_index(slot)));
    // The box must already be out of the list here: link_box unlinks through this field and would
    // otherwise drop the boxes that followed.
    wr8(rdram, b + box::kNextBox, kEndOfList);
    // Priority 0 puts the box at the head, drawn beneath the others until opcode 32 moves it.
    link_box(rdram, b, 0);
  }
  // Runs even without a box, and last, because it overwrites the decoded registers.
  look_ahead(rdram, ctx, next, rd16(rdram, slot + kCommand));
}

void act_on_box(uint8_t* rdram, uint32_t b, uint8_t op) {
  const uint8_t c = rd8(rdram, kCommandReg);
  // Current and target value are set together, so a fade still running has no distance left to
  // cover and does not pull the byte away.
  auto both_colours = [&](uint32_t k, uint8_t v) {
    wr8(rdram, b + box::kColour + k, v);
    wr8(rdram, b + box::kTargetColour + k, v);
  };
  auto triple = [&](uint32_t colour) {
    wr8(rdram, colour, rd8(rdram, kTriple1));
    wr8(rdram, colour + 1, rd8(rdram, kTriple2));
    wr8(rdram, colour + 2, rd8(rdram, kTriple3));
  };
  switch (op) {
    // Sets red, green and blue only; the alpha bytes stay as they are.
    case 15: triple(b + box::kColour); triple(b + box::kTargetColour); break;
    case 21: wr32(rdram, b + box::kAddress, rd32(rdram, kText)); break;
    case 22:
      wr16(rdram, b + box::kX, rd16(rdram, kPair1));
      wr16(rdram, b + box::kY, rd16(rdram, kPair2));
      // Opcode 22 places the box at once and, by falling through, makes the same point its target,
      // so a move still running does not carry it off. Opcode 23 sets only the target and the
      // time.
      [[fallthrough]];
    case 23:
      wr16(rdram, b + box::kTargetX, rd16(rdram, kPair1));
      wr16(rdram, b + box::kTargetY, rd16(rdram, kPair2));
      if (op == 23) wr32(rdram, b + box::kMoveTime, rd32(rdram, kCount));
      break;
    case 24:
      triple(b + box::kTargetColour);
      wr8(rdram, b + box::kTargetColour + 3, rd8(rdram, kFourth));
      wr32(rdram, b + box::kFadeTime, rd32(rdram, kCount));
      break;
    case 25:
      triple(b + box::kColour);
      triple(b + box::kTargetColour);
      both_colours(3, rd8(rdram, kFourth));
      break;
    case 26: both_colours(3, c); break;
    case 27:
      // Fades alpha alone; the other target bytes keep their values.
      wr8(rdram, b + box::kTargetColour + 3, rd8(rdram, kFourth));
      wr32(rdram, b + box::kFadeTime, rd32(rdram, kCount));
      break;
    case 28: wr8(rdram, b + box::kFont, c); break;
    case 29: set_flags(rdram, b, box::kVisible, 0); break;
    case 30: set_flags(rdram, b, 0, box::kVisible); break;
    // The table entry is the address of an asset record, not of pixels; command 52 reads size and
    // format from it.
    case 31: wr32(rdram, b + box::kAddress, rd32(rdram, kPictureTable + 4 * c)); break;
    case 32: link_box(rdram, b, c); break;
    case 33:
      wr16(rdram, b + box::kWidth, rd16(rdram, kPair1));
      wr16(rdram, b + box::kHeight, rd16(rdram, kPair2));
      break;
    case 34: wr16(rdram, b + box::kShown, rd16(rdram, kWord)); break;
    case 35:
      // The shown count is left alone, so a script can choose the first character with opcode 34.
      // The non-zero timer is what makes animate start typing.
      wr32(rdram, b + box::kTypingInterval, rd32(rdram, kScalar));
      wr32(rdram, b + box::kTypingTimer, rd32(rdram, kTypingStart));
      break;
    // Stops the typing with the characters shown so far; it does not complete the text.
    case 36: wrf(rdram, b + box::kTypingTimer, 0.0f); break;
    case 37: set_flags(rdram, b, c & box::kAlignment, box::kAlignment); break;
    case 40:
      wr32(rdram, b + box::kScaleX, rd32(rdram, kX));
      // The vertical scale comes from the third coordinate of the decoded point, not the second.
      wr32(rdram, b + box::kScaleY, rd32(rdram, kZ));
      break;
    default: break;
  }
}

// ---- the overlay list ----------------------------------------------------------------------------

void append(uint8_t* rdram, uint32_t w0, uint32_t w1) {
  // There is no limit test here; drawEventScriptOverlay makes sure of the room before a box is
  // drawn.
  const uint32_t cursor = rd32(rdram, kCursorWord);
  wr32(rdram, cursor, w0);
  wr32(rdram, cursor + 4, w1);
  wr32(rdram, kCursorWord, cursor + kCommandBytes);
}

// Counts bytes up to the terminating zero, which most_commands takes as glyphs.
uint32_t text_length(const uint8_t* rdram, uint32_t text) {
  uint32_t n = 0;
  while (n < kLongestText && rd8(rdram, text + n) != 0) ++n;
  return n;
}

// The most commands the box's drawing appends, its colour included.
uint32_t most_commands(const uint8_t* rdram, uint32_t b, uint16_t command) {
  const uint32_t address = rd32(rdram, b + box::kAddress);
  // One command for the colour and one for the render mode.
  uint32_t n = 1 + kModeCommands;
  // Counts the full text even while it is still being typed: 12 characters give 2 + 120 = 122
  // commands, or 976 bytes.
  if (command == 50 || command == 51) n += kRectCommands * text_length(rdram, address);
  if (command == 52) {
    const uint32_t w = rd16(rdram, address + draw2d::kAssetWidth), h = rd16(rdram, address + draw2d::kAssetHeight);
    const uint32_t tw = rd16(rdram, address + draw2d::kAssetTileWidth);
    const uint32_t th = rd16(rdram, address + draw2d::kAssetTileHeight);
    // Rounded up, as a part tile needs a rectangle too. A picture of 100 by 50 in 32 by 32 tiles
    // takes 4 across and 2 down, so 2 + 8 + 80 = 90 commands. A tile size of 0 counts as one tile
    // and avoids dividing by zero.
    const uint32_t across = tw == 0 ? 1 : (w + tw - 1) / tw, down = th == 0 ? 1 : (h + th - 1) / th;
    n += kPaletteCommands + kRectCommands * across * down;
  }
  if (command == 53) n += 1;
  return n;
}

// Keeps the ten whole bits of a 10.2 fixed-point screen coordinate. A negative edge moves to 0, so
// a rectangle reaching off the left or top is cut there; values must stay below 1024.
uint32_t fill_coord(int32_t v) { return static_cast<uint32_t>(v < 0 ? 0 : v) & 0x3FF; }

void draw_box(uint8_t* rdram, quorl_context* ctx, uint32_t b, uint16_t command) {
  const uint32_t address = rd32(rdram, b + box::kAddress);
  const uint32_t font = rd8(rdram, b + box::kFont);
  const int32_t x = rds16(rdram, b + box::kX), y = rds16(rdram, b + box::kY);
  const uint16_t alignment = rd16(rdram, b + box::kFlags) & box::kAlignment;
  const uint32_t sx = rd32(rdram, b + box::kScaleX), sy = rd32(rdram, b + box::kScaleY);
  const uint8_t alpha = rd8(rdram, b + box::kColour + 3);
  append(rdram, kGSetPrimColor, rd32(rdram, b + box::kColour));
  auto word = [](int32_t v) { return static_cast<uint32_t>(v); };
  switch (command) {
    case 50: {
      call(rdram, ctx, draw2d::kSet2DRenderMode, {kCursorWord, 2});
      int32_t left = x;
      if (alignment == 1 || alignment == 2) {
        const int32_t width = static_cast<int16_t>(call(rdram, ctx, draw2d::kMeasureTextWidth, {address, font, float_bits(1.0f)}));
        // 1 sets the text to the left of x, 2 centres it on x: with x at 160 and a width of 60 it
        // starts at 100 or at 130.
        left -= alignment == 1 ? width : width >> 1;
      }
      // Plain text ignores the box's own scale and uses this one in both directions.
      const uint32_t s = rd32(rdram, kPlainTextScale);
      call(rdram, ctx, draw2d::kDrawText, {kCursorWord, address, font, word(left)}, {word(y), s, s});
      break;
    }
    case 51: {
      call(rdram, ctx, draw2d::kSet2DRenderMode, {kCursorWord, 2});
      // Width, alignment and count go to the routine, which lays the text out itself. The count is
      // passed signed, so kAll arrives as -1.
      const uint32_t whole = call(rdram, ctx, draw2d::kDrawTextString, {kCursorWord, address, font, word(x)},
                                  {word(y), sx, sy, rd16(rdram, b + box::kWidth), alignment,
                                   word(rds16(rdram, b + box::kShown))});
      // A non-zero result ends the typing; otherwise animate would go on raising the count.
      if (whole != 0) wrf(rdram, b + box::kTypingTimer, 0.0f);
      break;
    }
    case 52: {
      const uint8_t type = rd8(rdram, address + draw2d::kAssetFormat);
      // An alpha below 255 decides the mode whatever the format; only opaque pictures are told
      // apart by type.
      const uint32_t mode = alpha != 255 ? 4 : (type == 3 || type == 4) ? 2 : 1;
      call(rdram, ctx, draw2d::kSet2DRenderMode, {kCursorWord, mode});
      call(rdram, ctx, draw2d::kDrawImage, {kCursorWord, address, word(x), word(y)}, {sx, sy});
      break;
    }
    // Command 53, the only one left, because drawn lets through 50 to 53 alone.
    default: {
      call(rdram, ctx, draw2d::kSet2DRenderMode, {kCursorWord, 3});
      const int32_t right = x + rd16(rdram, b + box::kWidth), bottom = y + rd16(rdram, b + box::kHeight);
      // The first word takes the lower right corner and the second the upper left. The shifts of
      // 14 and 2 are the field positions 12 and 0 plus the two fraction bits.
      append(rdram, kGFillRect | fill_coord(right) << 14 | fill_coord(bottom) << 2,
             fill_coord(x) << 14 | fill_coord(y) << 2);
      break;
    }
  }
}

bool drawn(const uint8_t* rdram, uint32_t b, uint16_t* command) {
  // A box without a valid slot is not drawn, since its command could not be known.
  const uint8_t owner = rd8(rdram, b + box::kOwner);
  if (owner >= kSlotCount) return false;
  const uint32_t slot = kSlots + kSlotBytes * owner;
  *command = rd16(rdram, slot + kCommand);
  // The slot must still have a next instruction and hold one of the four overlay commands, so a
  // box does not outlive its script on screen.
  if (rd32(rdram, slot + kNext) == 0 || *command < 50 || *command > 53) return false;
  if ((rd16(rdram, b + box::kFlags) & box::kVisible) == 0 || rd8(rdram, b + box::kColour + 3) == 0) return false;
  // A filled rectangle needs no address; for the other commands this test also keeps most_commands
  // from reading through 0.
  return *command == 53 || rd32(rdram, b + box::kAddress) != 0;
}

}  // namespace

// ---- the functions ---------------------------------------------------------------------------------

void allocScriptTextBox(uint8_t* rdram, quorl_context* ctx) { set_v0(ctx, alloc_box(rdram)); }

// Takes the box in a0 and the low byte of a1 as its priority; link_box ignores an address that is
// not a box.
void linkScriptTextBox(uint8_t* rdram, quorl_context* ctx) {
  link_box(rdram, quorl::arg_u32(ctx, quorl::r_a0), static_cast<uint8_t>(quorl::arg_u32(ctx, quorl::r_a1)));
}

void animateScriptTextBox(uint8_t* rdram, quorl_context* ctx) { animate(rdram, quorl::arg_u32(ctx, quorl::r_a0)); }

void func_800D441C(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t slot = quorl::arg_u32(ctx, quorl::r_a0);
  Frame frame(rdram, ctx, 0x28);
  // next is the address after the current instruction, from which new_box looks ahead.
  const ScriptRun run = run_script_loop(rdram, ctx, slot, [&](uint8_t op, uint32_t next) {
    if (op == 8) {
      new_box(rdram, ctx, slot, next);
      return;
    }
    const uint32_t b = rd32(rdram, slot + kObject);
    if (b != 0) act_on_box(rdram, b, op);
  });
  if (run == ScriptRun::kEnded) {
    end_script(rdram, slot);
    return;
  }
  // Read again because the loop may just have made the box. One animation step follows the
  // commands of each call, so a move begun now already advances in this call.
  const uint32_t b = rd32(rdram, slot + kObject);
  if (b != 0) animate(rdram, b);
}

void drawEventScriptOverlay(uint8_t* rdram, quorl_context* ctx) {
  Frame frame(rdram, ctx, 0x30);
  // Work buffers alternate by frame: 0 selects the first and anything else the second.
  const uint32_t buffer = rd32(rdram, kWorkBuffers + (rd16(rdram, kBufferSelect) == 0 ? 0 : 4));
  if (buffer == 0) return;  // no buffers: nothing to draw into
  // Leaves 18,392 bytes for everything before the closing command, which still fits when the
  // cursor stands exactly at the limit.
  const uint32_t limit = buffer + kWorkBufferBytes - kCommandBytes;  // room for the G_ENDDL
  wr32(rdram, kCursorWord, buffer);
  append(rdram, kGDL, kFullScreenViewport);
  bool reported = false;
  uint8_t i = rd8(rdram, kTextBoxHead);
  for (int steps = 0; i < kTextBoxCount && steps < kTextBoxCount; ++steps) {
    const uint32_t b = box_address(i);
    // The successor is taken before any of the continue statements, so a box that is skipped does
    // not stop the walk.
    i = rd8(rdram, b + box::kNextBox);
    uint16_t command = 0;
    if (!drawn(rdram, b, &command)) continue;
    const uint32_t start = rd32(rdram, kCursorWord);
    // Tests the most the box could need before anything is written. A box that is too large is
    // skipped, but smaller ones after it may still fit.
    if (start + kCommandBytes * most_commands(rdram, b, command) > limit) {
      if (!reported) {
        std::fprintf(stderr, "Event-script overlay: a box left out, its commands would not fit in the %u-byte list\n",
                     kWorkBufferBytes);
        reported = true;
      }
      continue;
    }
    draw_box(rdram, ctx, b, command);
    // A replaced 2-D routine that appends more than counted: the box is taken back out, so that the
    // list still ends in its buffer.
    if (rd32(rdram, kCursorWord) > limit) wr32(rdram, kCursorWord, start);
  }
  // With no box drawn the list still holds the viewport call and this end, and is handed over all
  // the same.
  append(rdram, kGEndDL, 0);
  call(rdram, ctx, kAppendOverlayDisplayListCall, {buffer});
  // The next frame builds in the other buffer, so the list just handed over is not overwritten
  // while it may still be in use.
  wr16(rdram, kBufferSelect, static_cast<uint16_t>(1 - rd16(rdram, kBufferSelect)));
}

}  // namespace game::scene
