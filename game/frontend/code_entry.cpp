// The code-entry window's keyboard: focus moves between the rows of keys, typing and erasing the
// entry text, the message reset and the submission of the typed code.
#include "game/draw2d/draw2d.h"
#include "game/frontend/code_entry.h"
#include "game/frontend/support.h"

namespace game::frontend {

namespace {

namespace ce = code_entry;
namespace el = ui_element;

// Character n of a key's text.
uint8_t key_char(const uint8_t* rdram, uint32_t key, uint32_t n) { return rd8(rdram, rd32(rdram, key + el::kData) + n); }

// The terminator is not part of the set, so a key with an empty text matches nothing.
bool one_of(uint8_t c, const char* set) {
  for (; *set != 0; ++set) {
    if (static_cast<uint8_t>(*set) == c) return true;
  }
  return false;
}
bool digit_row(uint8_t c) { return c == '.' || (c >= '0' && c <= '9'); }

// Keys are neighbouring elements, so a move is a count of elements. A negative count works through
// unsigned wraparound: -1 gives the element before.
uint32_t plus(uint32_t key, int n) { return key + static_cast<uint32_t>(n) * el::kBytes; }

// The focused key of the window and the key a row move reaches from it (0 = none). The caller's
// frame must exist.
template <typename Target>
void move_row(uint8_t* rdram, quorl_context* ctx, Target target) {
  // The window is read before the call below, which uses the same argument register.
  const uint32_t window = arg(ctx, 0);
  Frame frame(rdram, ctx, 0x20);
  const uint32_t key = call(rdram, ctx, kFindFocusedElement, {window});
  // A window without a focused key has nothing to move from.
  if (key == 0) return;
  // The target function sees the window, the focused key and its first character; 0 from it leaves
  // the focus where it is.
  const uint32_t to = target(window, key, key_char(rdram, key, 0));
  if (to != 0) call(rdram, ctx, kMoveFocus, {key, to});
}

void move_key(uint8_t* rdram, quorl_context* ctx, uint32_t key, uint32_t to) {
  Frame frame(rdram, ctx, 0x18);
  call(rdram, ctx, kMoveFocus, {key, to});
  set_v0(ctx, 0);
}

}  // namespace

// Steps depend on the row, since the rows differ in length; they must match the key order in the
// window's data. From the digit row the focus goes to one fixed element, and a key in none of the
// sets, such as one starting with E, stays.
void func_800C11B8(uint8_t* rdram, quorl_context* ctx) {
  move_row(rdram, ctx, [rdram](uint32_t window, uint32_t key, uint8_t c) -> uint32_t {
    if (digit_row(c)) return first_element(rdram, window) + ce::kBelowDigits;
    if (one_of(c, "BCDFGHJKLM")) return plus(key, 11);
    if (one_of(c, "NPQRSTVWXYZ")) return plus(key, 10);
    return 0;
  });
}

void func_800C123C(uint8_t* rdram, quorl_context* ctx) {
  move_row(rdram, ctx, [](uint32_t, uint32_t key, uint8_t c) -> uint32_t {
    if (digit_row(c)) return plus(key, -10);
    if (one_of(c, "PQRSTVWXYZ")) return plus(key, -11);
    if (c == 'E') return plus(key, -8);
    return 0;
  });
}

// At the left end of a row the focus wraps to its right end, as from B ten keys on. Two keys start
// with E, so the second character tells them apart.
void moveKeyFocusLeft(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t key = arg(ctx, 1);
  const uint8_t c = key_char(rdram, key, 0);
  int by = -1;
  if (c == 'B' || c == '0') by = 10;
  else if (c == 'P') by = 9;
  else if (c == 'E' && key_char(rdram, key, 1) == 'R') by = 1;
  move_key(rdram, ctx, key, plus(key, by));
}

// The mirror of moveKeyFocusLeft: N goes back ten keys where B went forward ten, so a left and a
// right move cancel out.
void moveKeyFocusRight(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t key = arg(ctx, 1);
  const uint8_t c = key_char(rdram, key, 0);
  int by = 1;
  if (c == 'N' || c == '+') by = -10;
  else if (c == 'Z') by = -9;
  else if (c == 'E' && key_char(rdram, key, 1) == 'N') by = -1;
  move_key(rdram, ctx, key, plus(key, by));
}

// Typing stops once a code has been accepted, which kMenuSignalA shows, or at kMaxLength
// characters. The length is kept beside the text and must change together with it.
void typeKeyCharacter(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t key = arg(ctx, 1);
  Frame frame(rdram, ctx, 0x18);
  const uint16_t length = rd16(rdram, ce::kLength);
  if (rd16(rdram, kMenuSignalA) == 0 && length < ce::kMaxLength) {
    call(rdram, ctx, draw2d::kAppendChar, {ce::kText, key_char(rdram, key, 0)});
    wr16(rdram, ce::kLength, static_cast<uint16_t>(length + 1));
  }
  set_v0(ctx, 0);
}

void eraseLastCharacter(uint8_t* rdram, quorl_context* ctx) {
  Frame frame(rdram, ctx, 0x18);
  const uint16_t length = rd16(rdram, ce::kLength);
  // The stored length decides whether there is anything to erase, and keeps it from dropping below
  // 0 and wrapping to 65535.
  if (length != 0) {
    call(rdram, ctx, draw2d::kRemoveLastChar, {ce::kText});
    wr16(rdram, ce::kLength, static_cast<uint16_t>(length - 1));
  }
  set_v0(ctx, 0);
}

void clearCodeMessage(uint8_t* rdram, quorl_context* ctx) {
  wr32(rdram, arg(ctx, 1) + el::kData, 0);
  wrf(rdram, ce::kMessageWait, rdf(rdram, ce::kMessageCleared));
  set_v0(ctx, 1);
}

void submitEnteredCode(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t window = arg(ctx, 0), key = arg(ctx, 1);
  Frame frame(rdram, ctx, 0x20);
  set_v0(ctx, 0);
  if (rd16(rdram, kMenuSignalA) != 0) return;
  // After the special word the text is taken as a vehicle code and goes straight to the code
  // reader, without a lookup among the words.
  if (rd16(rdram, ce::kCustomState) != 0) {
    call(rdram, ctx, entry_codes::kAcceptEntryCode, {ce::kText});
    wr16(rdram, kMenuSignalA, 1);
    set_v0(ctx, 0);
    return;
  }
  const uint32_t answer = call(rdram, ctx, entry_codes::kMatchWord, {ce::kText, window});
  if (answer == 0) {
    // The refusal appears in the element right after the acting key. The typed text stays, so it
    // can be corrected.
    wr32(rdram, plus(key, 1) + el::kData, ce::kNoCodeText);
  } else {
    wr32(rdram, ce::kAnswer, answer);
    // The state was 0 above, so a non-zero value here was set by the lookup itself: the word asked
    // for a vehicle code. The text is then emptied and kMenuSignalA stays 0, so the keyboard
    // remains open for that code.
    if (rd16(rdram, ce::kCustomState) == 0) {
      wrf(rdram, ce::kMessageWait, rdf(rdram, ce::kCodeAccepted));
      wr16(rdram, kMenuSignalA, 1);
    } else {
      wr8(rdram, ce::kText, 0);
      wr16(rdram, ce::kLength, 0);
    }
  }
  set_v0(ctx, 0);
}

}  // namespace game::frontend
