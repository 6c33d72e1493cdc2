// Progress codes and the mission table: encoding and decoding the ten-character codes, the start
// of a campaign and the current mission's record.
#include "game/objects/progress_codes.h"

#include "game/audio/contract.h"
#include "game/console_call.h"

namespace game::objects {

namespace {

namespace pc = progress_codes;

using quorl::r_a0;
using quorl::r_a1;
using quorl::r_a2;
using quorl::r_a3;

uint32_t arg(const quorl_context* ctx, int reg) { return quorl::arg_u32(ctx, reg); }

// The 64-bit value of a scramble's result registers, v0 the high word.
uint64_t result_pair(const quorl_context* ctx) {
  return uint64_t{quorl::arg_u32(ctx, quorl::r_v0)} << 32 | quorl::arg_u32(ctx, quorl::r_v1);
}

// A scramble of the 50-bit value. The caller's frame must exist.
uint64_t scramble(uint8_t* rdram, quorl_context* ctx, uint32_t routine, uint64_t value) {
  call(rdram, ctx, routine, {static_cast<uint32_t>(value >> 32), static_cast<uint32_t>(value)});
  return result_pair(ctx);
}

// A value brought into 0..limit. The console code clamps from above only, and there a negative
// value is sign-extended across the other fields, so that its code decodes to other values or is
// refused and the progress is lost; here it counts as 0.
int64_t clamp(int32_t v, int32_t limit) { return v < 0 ? 0 : v > limit ? limit : v; }

uint32_t kind_code(int32_t kind) { return kind == 2 ? 1 : kind == 3 ? 2 : 0; }

// The fields of a progress value.
constexpr int kResourcesShift = 8, kIndexShift = 16, kZeroBit = 21, kSecondShift = 22, kFirstShift = 35,
              kKindShift = 48;
constexpr uint64_t kByte = 0xFF, kIndexMask = 0x1F, kScoreMask = 0x1FFF, kKindMask = 3;
constexpr uint32_t kInvalidKindCode = 3;
constexpr uint32_t kHighWordLimit = 0x40000;  // a high word at or above it holds more than 50 bits
constexpr uint32_t kSmallIndexLimit = 32;
constexpr uint32_t kReplacedMission = 27, kReplacementMission = 28;

uint32_t mission_record(const uint8_t* rdram, uint32_t index) { return rd32(rdram, pc::kMissionTable + 4 * index); }
uint32_t entry_type(const uint8_t* rdram, uint32_t index) {
  return rd32(rdram, mission_record(rdram, index) + pc::kEntryType);
}

}  // namespace

void findSelectionEntry(uint8_t* rdram, quorl_context*) {
  if (rds32(rdram, pc::kPending + pc::kResources) != pc::kNothingPending) {
    for (uint32_t field : {pc::kIndex, pc::kResources, pc::kFirstScore, pc::kSecondScore}) {
      wr32(rdram, pc::kProgress + field, rd32(rdram, pc::kPending + field));
    }
    wr32(rdram, pc::kPending + pc::kResources, static_cast<uint32_t>(pc::kNothingPending));
    return;
  }
  uint32_t index = 0;
  if (rd16(rdram, pc::kSelectionSearch) != 0) {
    const uint32_t wanted = rd32(rdram, pc::kSelection);
    // Every entry is looked at: the last one that matches decides.
    for (uint32_t n = 0; n < pc::kMissionCount; ++n) {
      const uint32_t record = mission_record(rdram, n);
      if (rd32(rdram, record + pc::kEntryType) != pc::kSelectableEntry) continue;
      if (rd32(rdram, record + pc::kEntrySelection) != wanted) continue;
      index = n;
      if (rd8(rdram, pc::kNoStepBack) != 0) continue;
      while (index > 0 && entry_type(rdram, index - 1) == pc::kLeadInEntry) --index;
    }
  }
  wr32(rdram, pc::kProgress + pc::kIndex, index);
  wr32(rdram, pc::kProgress + pc::kResources, pc::kStartResources);
  wr32(rdram, pc::kProgress + pc::kFirstScore, 0);
  wr32(rdram, pc::kProgress + pc::kSecondScore, 0);
}

// The index is the caller's to keep in 0..33 (finishMission ends the campaign at 34).
void selectionTableWord(uint8_t* rdram, quorl_context* ctx) {
  set_v0(ctx, mission_record(rdram, rd32(rdram, pc::kProgress + pc::kIndex)));
}

void decodeProgressCode(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t text = arg(ctx, r_a0);
  Frame frame(rdram, ctx, 0x28);
  if (call(rdram, ctx, audio::kStrlen, {text}) != pc::kCodeLength) {
    set_v0(ctx, 0);
    return;
  }
  // Each character is compared with the whole alphabet: a character that stands at two places of
  // the alphabet shifts the value twice.
  uint64_t value = 0;
  for (uint32_t k = 0; k < pc::kCodeLength; ++k) {
    const uint8_t c = rd8(rdram, text + k);
    bool known = false;
    for (uint32_t i = 0; i < pc::kAlphabetSize; ++i) {
      if (rd8(rdram, pc::kAlphabet + i) != c) continue;
      value = value * pc::kAlphabetSize + i;
      known = true;
    }
    if (!known) {
      set_v0(ctx, 0);
      return;
    }
  }
  const uint64_t v = scramble(rdram, ctx, pc::kUnscrambleProgressCode, value);
  const uint32_t kind = static_cast<uint32_t>(v >> kKindShift) & kKindMask;
  if (static_cast<uint32_t>(v >> 32) >= kHighWordLimit || (v & kByte) != pc::kCheckValue || ((v >> kZeroBit) & 1) != 0 ||
      kind == kInvalidKindCode) {
    set_v0(ctx, 0);
    return;
  }
  uint32_t index = static_cast<uint32_t>(v >> kIndexShift) & kIndexMask;
  const uint32_t resources = static_cast<uint32_t>((v >> kResourcesShift) & kByte) * pc::kResourceUnit;
  const uint32_t second = static_cast<uint32_t>((v >> kSecondShift) & kScoreMask) * pc::kScoreUnit;
  const uint32_t first = static_cast<uint32_t>((v >> kFirstShift) & kScoreMask) * pc::kScoreUnit;

  // The front end's text of the match kind follows the code's kind.
  wr32(rdram, pc::kMatchKind, kind + 1);
  call(rdram, ctx, frontend::kProgressCodeTextTable, {rd32(rdram, pc::kOptionList) + pc::kKindTextElement});
  if (index == kReplacedMission && rd8(rdram, pc::kKeepMission27) == 0) index = kReplacementMission;
  // The resources word, which stops reading "nothing pending", goes last.
  wr32(rdram, pc::kPending + pc::kIndex, index);
  wr32(rdram, pc::kPending + pc::kFirstScore, first);
  wr32(rdram, pc::kPending + pc::kSecondScore, second);
  wr32(rdram, pc::kPending + pc::kResources, resources);
  set_v0(ctx, 1);
}

void encodeProgressCode(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t index = arg(ctx, r_a0);
  const int32_t first = static_cast<int32_t>(arg(ctx, r_a1));
  const uint32_t second_word = arg(ctx, r_a2), resources_word = arg(ctx, r_a3);
  const uint32_t buffer = rd32(rdram, arg(ctx, quorl::r_sp) + 0x10);
  Frame frame(rdram, ctx, 0x28);
  if (index >= kSmallIndexLimit) {
    call(rdram, ctx, audio::kSprintf, {buffer, pc::kIndexFormat, second_word, resources_word});
    return;
  }
  const int64_t p = clamp(first, pc::kMaxScore) / pc::kScoreUnit;
  const int64_t q = clamp(static_cast<int32_t>(second_word), pc::kMaxScore) / pc::kScoreUnit;
  const int64_t r = clamp(static_cast<int32_t>(resources_word), pc::kMaxResources) / pc::kResourceUnit;
  const uint64_t m = kind_code(rds32(rdram, pc::kMatchKind));
  const uint64_t value = pc::kCheckValue + (static_cast<uint64_t>(r) << kResourcesShift) +
                         (uint64_t{index} << kIndexShift) + (static_cast<uint64_t>(q) << kSecondShift) +
                         (static_cast<uint64_t>(p) << kFirstShift) + (m << kKindShift);
  const uint64_t s = scramble(rdram, ctx, pc::kScrambleProgressCode, value);
  for (uint32_t k = 0; k < pc::kCodeLength; ++k) {
    const uint32_t digit = static_cast<uint32_t>(s >> (5 * (pc::kCodeLength - 1 - k))) & (pc::kAlphabetSize - 1);
    wr8(rdram, buffer + k, rd8(rdram, pc::kAlphabet + digit));
  }
  wr8(rdram, buffer + pc::kCodeLength, 0);
}

}  // namespace game::objects
