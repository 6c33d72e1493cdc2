#pragma once
// Campaign progress: the ten-character progress codes that players write down and type in again,
// the start of a campaign from a parked code or from the mission the menus selected, and the
// record of the current mission.
//
// A progress value is a 50-bit number (bit 0 the least significant):
//   bits  0..7   the check value (kCheckValue)
//   bits  8..15  resources / 5
//   bits 16..20  mission index
//   bit  21      zero
//   bits 22..34  second player's score / 100
//   bits 35..47  first player's score / 100
//   bits 48..49  match kind code: 0 for kind 1, 1 for kind 2, 2 for kind 3 (3 is refused)
// The code is the value passed through scrambleProgressCode and written as ten characters of the
// alphabet, five bits each, most significant first. The alphabet and the scramble's tap table are
// game data read at run time.
#include <cstdint>

#include "game/frontend/contract.h"
#include "runtime/quorl.h"

namespace game::objects {

namespace progress_codes {

// The mission table: 34 words of the game's data, each the address of a MissionRecord.
constexpr uint32_t kMissionTable = 0x801254C0;
constexpr uint32_t kMissionCount = 34;
// MissionRecord words read here (other parts of the game read more of the record).
constexpr uint32_t kEntryType = 0x00;       // kSelectableEntry or kLeadInEntry
constexpr uint32_t kEntrySelection = 0x04;  // compared with MatchSetup's selection word
constexpr uint32_t kSelectableEntry = 0;    // an entry the menus can select
constexpr uint32_t kLeadInEntry = 1;        // played before the selectable entry that follows it

// MissionProgress (the campaign under way) and PendingProgressCode (a code decoded or loaded and
// not used yet): four signed words each, at the same offsets.
constexpr uint32_t kProgress = 0x803A8310;
constexpr uint32_t kPending = 0x80125548;
constexpr uint32_t kIndex = 0x0, kResources = 0x4, kFirstScore = 0x8, kSecondScore = 0xC;
constexpr int32_t kNothingPending = -1;  // the pending resources word while no code waits

// The 32 characters of the codes: character i stands for the 5-bit value i.
constexpr uint32_t kAlphabet = 0x80125558;
constexpr uint32_t kAlphabetSize = 32;
constexpr uint32_t kCodeLength = 10;

// The MatchSetup words and the option bytes read here.
constexpr uint32_t kMatchKind = frontend::match_setup::kOptionLevel;         // 1, 2, 3
constexpr uint32_t kSelectionSearch = frontend::match_setup::kArenaChoiceFlag;  // u16, 0 = no search
constexpr uint32_t kSelection = frontend::match_setup::kSelection;
constexpr uint32_t kNoStepBack = 0x80121CE2;   // byte: a selection search keeps the matching entry
constexpr uint32_t kKeepMission27 = 0x80125AB2;  // byte: while 0, a decoded index 27 becomes 28
// The option window's element list (word) and the element that shows the match kind's text.
constexpr uint32_t kOptionList = 0x80119320;
constexpr uint32_t kKindTextElement = 0x230;
// The format text that encodeProgressCode hands sprintf for a mission index of 32 or more.
constexpr uint32_t kIndexFormat = 0x800761B0;

// A campaign started without a code.
constexpr int32_t kStartResources = 30;

// What a code can hold: scores up to 8191 hundreds, resources up to 255 fives.
constexpr int32_t kMaxScore = 819100;
constexpr int32_t kMaxResources = 1275;
constexpr int32_t kScoreUnit = 100;
constexpr int32_t kResourceUnit = 5;

// The check value, the low byte of every progress value: the encoder writes it and the decoder
// refuses a code whose low byte differs, so that most mistyped codes are caught. The console
// edition's own constant is not known, so codes written down from the console edition do not
// decode here (their alphabet and scramble taps come from the cartridge data, but this byte does
// not); codes made by this edition decode in this edition.
constexpr uint32_t kCheckValue = 0x6B;

// The scrambles of game/system (a0 high word, a1 low word -> v0 high, v1 low).
constexpr uint32_t kScrambleProgressCode = 0x8009E668;
constexpr uint32_t kUnscrambleProgressCode = 0x8009E7F0;

}  // namespace progress_codes

void findSelectionEntry(uint8_t* rdram, quorl_context* ctx);  // 0x800E92F0
void selectionTableWord(uint8_t* rdram, quorl_context* ctx);  // 0x800E9424
void decodeProgressCode(uint8_t* rdram, quorl_context* ctx);  // 0x800E944C
void encodeProgressCode(uint8_t* rdram, quorl_context* ctx);  // 0x800E96B4

}  // namespace game::objects
