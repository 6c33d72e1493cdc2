#pragma once
// Code entry: the on-screen keyboard of the code-entry window (focus moves over the keys, typing up
// to ten characters, erasing and submitting), the special words that toggle options, unlock
// vehicles or start event-script banks, the custom vehicle codes that fill the four custom player
// set-up records, and the player set-up records themselves.
//
// The keys are elements of the window whose data word points to the key's text; only the first
// character (and the second of keys starting with "E") is read. The key layout, the texts, the
// special words, the code alphabet and the value table are game data. Every function here is a
// translated game function at its console address; the functions it reaches, this file's own
// included, are called through the function map.
#include <cstdint>

#include "game/frontend/menus.h"
#include "runtime/quorl.h"

namespace game::frontend {

namespace code_entry {
constexpr uint32_t kWindow = main_menu::kCodeEntryWindow;
constexpr uint32_t kText = main_menu::kCodeEntryText;      // NUL-terminated entry text
constexpr uint32_t kLength = main_menu::kCodeEntryLength;  // u16: characters in the entry text
constexpr uint16_t kMaxLength = 10;
// u16: non-zero after the special word that asks for a custom vehicle code.
constexpr uint32_t kCustomState = main_menu::kCodeEntryMarker;
constexpr uint32_t kAnswer = 0x8011A258;          // word: answer text of the last accepted code
constexpr uint32_t kMessageWait = 0x8011950C;     // f32 in the window's script data
constexpr uint32_t kMessageCleared = 0x800737FC;  // f32 game constants it takes
constexpr uint32_t kCodeAccepted = 0x80073800;
constexpr uint32_t kNoCodeText = 0x80119C3C;      // shown beside the acting key
// The element of the window's list below the digit row.
constexpr uint32_t kBelowDigits = 36 * ui_element::kBytes;
}  // namespace code_entry

namespace entry_codes {
constexpr uint32_t kWordTable = 0x80121C3C;  // words: addresses of the special word texts
constexpr int kWordCount = 33;
constexpr uint32_t kProgressAnswer = 0x80121BA0;
constexpr uint32_t kScriptBankMode = screen_data::kScriptBankMode;
constexpr uint8_t kBankMode = 2;
constexpr uint32_t kAlphabet = 0x801225C4;  // 21 bytes: the character at position j is digit j
constexpr uint32_t kBase = 21;
constexpr uint32_t kValueTable = 0x80123AC8;  // 15 words
// Player set-up records, 36 bytes each; 12..15 are the custom ones.
constexpr uint32_t kRecords = 0x80122384;
constexpr uint32_t kRecordBytes = 36;
constexpr uint32_t kFirstCustom = 12;
constexpr uint32_t kCustomRecords = kRecords + kFirstCustom * kRecordBytes;  // 0x80122534
constexpr uint8_t kCustomCount = 4;
constexpr uint32_t kFilledCount = 0x80122380;  // u8: custom records holding a code, 0..4
constexpr uint32_t kNextCustom = 0x80122381;   // u8: custom record written next, 0..3
// Record fields a code writes.
constexpr uint32_t kTypes = 0x00;   // five words 0..10
constexpr int kTypeCount = 5;
constexpr uint32_t kImage = 0x18;   // value-table word
constexpr uint32_t kExtra = 0x1C;   // value-table word, or 0
// Game code called from here.
constexpr uint32_t kUnscrambleEntryCode = 0x8009E250;  // a0:a1 -> v0:v1
constexpr uint32_t kRemainderU64 = 0x80106C4C;         // a0:a1 mod a2:a3 -> v0:v1
constexpr uint32_t kMultiply64 = callee::kMultiply64;
constexpr uint32_t kMatchWord = 0x800D0070;
constexpr uint32_t kDecodeEntryValue = 0x800D69FC;
constexpr uint32_t kAcceptEntryCode = 0x800D6B80;
}  // namespace entry_codes

// ---- the keyboard (a0 = WindowDef; a1 = the acting key element) ---------------------------------
void func_800C11B8(uint8_t* rdram, quorl_context* ctx);     // 0x800C11B8: focus down a row
void func_800C123C(uint8_t* rdram, quorl_context* ctx);     // 0x800C123C: focus up a row
void moveKeyFocusLeft(uint8_t* rdram, quorl_context* ctx);  // 0x800C12B4 -> 0
void moveKeyFocusRight(uint8_t* rdram, quorl_context* ctx); // 0x800C1338 -> 0
void typeKeyCharacter(uint8_t* rdram, quorl_context* ctx);  // 0x800C13BC -> 0
void eraseLastCharacter(uint8_t* rdram, quorl_context* ctx);  // 0x800C1420 -> 0
void clearCodeMessage(uint8_t* rdram, quorl_context* ctx);  // 0x800C1468: a1 element -> 1
void submitEnteredCode(uint8_t* rdram, quorl_context* ctx); // 0x800C1484 -> 0

// ---- the codes ----------------------------------------------------------------------------------
// a0 text (a1 the window, not read) -> v0 the answer text, 0 when the text is no code.
void func_800D0070(uint8_t* rdram, quorl_context* ctx);
// a0 record number -> v0 its PlayerSetupRecord (no range check: callers pass 0..15).
void playerSetupRecord(uint8_t* rdram, quorl_context* ctx);
// a0 high, a1 low word of the value, a2 record -> none.
void decodeEntryValue(uint8_t* rdram, quorl_context* ctx);
// a0 text -> none: the next custom record takes the code.
void acceptEntryCode(uint8_t* rdram, quorl_context* ctx);

}  // namespace game::frontend
