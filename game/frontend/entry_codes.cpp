// The typed codes: the special words with their effects, the progress codes handed on to their
// decoder, the custom vehicle codes read in base 21 into the four custom player set-up records, and
// the player set-up records' lookup.
#include "game/audio/contract.h"
#include "game/audio/kit/registers.h"
#include "game/frontend/code_entry.h"
#include "game/frontend/support.h"
#include "game/objects/contract.h"
#include "game/scene/contract.h"

namespace game::frontend {

namespace {

namespace ec = entry_codes;
namespace ms = match_setup;

// What a special word does besides answering.
enum class Effect : uint8_t { kCustomCode, kFlipArenaChoice, kToggle, kToggleTwo, kFlip, kScriptBank };

// One row of kWords. The zero defaults let a row give just the fields that apply reads for its
// effect. The rows and the helpers below fill the fields by position, so their order here matters.
struct Word {
  Effect effect;
  uint32_t answer;
  uint32_t target = 0, second = 0;  // kToggle, kToggleTwo, kFlip: the byte(s)
  uint32_t start = 0, end = 0;      // kScriptBank: the bank's cartridge range
};

// Shared by all the bank rows, so the answer does not tell which bank was started.
constexpr uint32_t kBankAnswer = 0x80121B70;
constexpr Word bank(uint32_t start, uint32_t end) { return {Effect::kScriptBank, kBankAnswer, 0, 0, start, end}; }
constexpr Word toggle(uint32_t target, uint32_t answer) { return {Effect::kToggle, answer, target}; }

// Row i belongs to word pointer i of the game's table at ec::kWordTable, so both must keep the
// same order. A surplus row fails to compile, but a lacking one is filled with zeros and would act
// as kCustomCode with answer 0.
constexpr Word kWords[ec::kWordCount] = {
    {Effect::kCustomCode, 0x80121B14},
    {Effect::kFlipArenaChoice, 0x80121B20},
    toggle(0x80125AB0, 0x80121B30),
    toggle(0x80125AB1, 0x80121B40),
    {Effect::kToggleTwo, 0x80121B4C, 0x80125AB1, 0x80125AB0},
    {Effect::kFlip, 0x80121B60, 0x80121CE1},
    bank(0xB0514720, 0xB0529426),
    bank(0xB0529428, 0xB052B554),
    bank(0xB052B558, 0xB05336EF),
    bank(0xB05336F0, 0xB053A41D),
    bank(0xB053A420, 0xB054415A),
    bank(0xB0544160, 0xB0548211),
    bank(0xB0548218, 0xB054D3CB),
    bank(0xB054D3D0, 0xB054F480),
    bank(0xB054F480, 0xB0564C72),
    bank(0xB0564C78, 0xB0580EF1),
    bank(0xB0580EF8, 0xB058110F),
    bank(0xB0581250, 0xB058151B),
    bank(0xB0581520, 0xB0581837),
    bank(0xB0581838, 0xB0581B36),
    bank(0xB0581B38, 0xB0581C00),
    bank(0xB0581110, 0xB058124A),
    toggle(0x80121CE2, 0x80121B80),
    toggle(0x80125AB2, 0x80121B90),
    toggle(0x80125AB3, 0x80121BB0),
    toggle(0x80125AB4, 0x80121BC0),
    toggle(0x80125AB5, 0x80121BCC),
    toggle(0x80125AB6, 0x80121BDC),
    toggle(0x80125AB8, 0x80121BEC),
    toggle(0x80125AB9, 0x80121BFC),
    toggle(0x80125ABA, 0x80121C0C),
    toggle(0x80125ABB, 0x80121C1C),
    toggle(0x80125ABC, 0x80121C2C),
};

// Equal character by character up to and including both terminators.
bool same_text(const uint8_t* rdram, uint32_t a, uint32_t b) {
  // Ends only at a difference or a shared terminator, so a prefix is no match: "AB" against "ABC"
  // fails at index 2, where 0 meets 'C'.
  for (uint32_t i = 0;; ++i) {
    const uint8_t c = rd8(rdram, a + i);
    if (c != rd8(rdram, b + i)) return false;
    if (c == 0) return true;
  }
}

// Flips bit 0 and keeps the others, so 2 becomes 3. The 1 - byte of kFlip agrees with this for 0
// and 1 but turns 2 into 255.
void toggle_byte(uint8_t* rdram, uint32_t a) { wr8(rdram, a, static_cast<uint8_t>(rd8(rdram, a) ^ 1)); }

// Carries out the word's effect. The caller's frame must exist.
void apply(uint8_t* rdram, quorl_context* ctx, const Word& w) {
  switch (w.effect) {
    case Effect::kCustomCode:
      wr16(rdram, code_entry::kCustomState, 1);
      break;
    case Effect::kFlipArenaChoice:
      wr16(rdram, ms::kArenaChoiceFlag, static_cast<uint16_t>(1 - rds16(rdram, ms::kArenaChoiceFlag)));
      break;
    // Each byte flips by itself, so two bytes that differ still differ afterwards: 1 and 0 become
    // 0 and 1.
    case Effect::kToggleTwo:
      toggle_byte(rdram, w.target);
      toggle_byte(rdram, w.second);
      break;
    case Effect::kToggle:
      toggle_byte(rdram, w.target);
      break;
    case Effect::kFlip:
      wr8(rdram, w.target, static_cast<uint8_t>(1 - rd8(rdram, w.target)));
      break;
    case Effect::kScriptBank:
      wr8(rdram, ec::kScriptBankMode, ec::kBankMode);
      call(rdram, ctx, scene::kStartScriptBlock, {w.start, w.end});
      break;
  }
}

// The result is below d, and the divisors used here are 15 and 11, so the narrowing loses nothing.
uint32_t remainder(uint8_t* rdram, quorl_context* ctx, uint64_t n, uint64_t d) {
  return static_cast<uint32_t>(kit::call64(rdram, ctx, ec::kRemainderU64, n, d));
}
// Picks a table word by the four bits at `shift`. The remainder folds 15 onto 0, so only entries 0
// to 14 are read: 14 gives byte offset 56, 15 gives offset 0.
uint32_t value_entry(uint8_t* rdram, quorl_context* ctx, uint64_t x, int shift) {
  return rd32(rdram, ec::kValueTable + 4 * remainder(rdram, ctx, (x >> shift) & 15, 15));
}

}  // namespace

// The special words are tried first and the first match ends the search, so a text equal to one of
// them never reaches the progress decoder.
void func_800D0070(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t text = arg(ctx, 0);
  Frame frame(rdram, ctx, 0x20);
  for (int i = 0; i < ec::kWordCount; ++i) {
    if (!same_text(rdram, text, rd32(rdram, ec::kWordTable + 4 * static_cast<uint32_t>(i)))) continue;
    apply(rdram, ctx, kWords[i]);
    set_v0(ctx, kWords[i].answer);
    return;
  }
  uint32_t answer = 0;
  // An empty text is kept from the decoder. It gets answer 0, as does a text the decoder gives 0
  // for.
  if (rd8(rdram, text) != 0 && call(rdram, ctx, objects::kDecodeProgressCode, {text}) != 0) answer = ec::kProgressAnswer;
  set_v0(ctx, answer);
}

void playerSetupRecord(uint8_t*, quorl_context* ctx) { set_v0(ctx, ec::kRecords + ec::kRecordBytes * arg(ctx, 0)); }

// The 64-bit value fills a0 and a1, which is why the record comes in a2.
void decodeEntryValue(uint8_t* rdram, quorl_context* ctx) {
  const uint64_t x = kit::pair(ctx, quorl::r_a0);
  const uint32_t record = arg(ctx, 2);
  Frame frame(rdram, ctx, 0x28);
  wr32(rdram, record + ec::kImage, value_entry(rdram, ctx, x, 20));
  // Bits 28..32 set leave the second word empty.
  wr32(rdram, record + ec::kExtra, ((x >> 28) & 0x1F) == 0 ? value_entry(rdram, ctx, x, 24) : 0);
  // Type i comes from the i-th group of four bits, lowest first, folded into 0 to 10: 10 stays 10,
  // 11 becomes 0 and 15 becomes 4.
  for (int i = 0; i < ec::kTypeCount; ++i) {
    wr32(rdram, record + ec::kTypes + 4 * static_cast<uint32_t>(i), remainder(rdram, ctx, (x >> (4 * i)) & 15, 11));
  }
}

void acceptEntryCode(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t text = arg(ctx, 0);
  Frame frame(rdram, ctx, 0x28);
  uint64_t value = 0;
  // The first character is the most significant digit. An empty text skips the loop, and value 0
  // is still decoded into a record.
  for (uint32_t i = 0; i < call(rdram, ctx, audio::kStrlen, {text}); ++i) {
    const uint8_t c = rd8(rdram, text + i);
    uint32_t digit = 0;
    while (digit < ec::kBase && rd8(rdram, ec::kAlphabet + digit) != c) ++digit;
    // With base 21, digits 1 and then 2 give 1 * 21 + 2 = 23.
    value = kit::call64(rdram, ctx, ec::kMultiply64, value, ec::kBase) + digit;
  }
  const uint64_t code = kit::call64(rdram, ctx, ec::kUnscrambleEntryCode, value, 0);
  const uint8_t k = rd8(rdram, ec::kNextCustom);
  // High word first, the order in which decodeEntryValue takes its pair.
  call(rdram, ctx, ec::kDecodeEntryValue,
       {static_cast<uint32_t>(code >> 32), static_cast<uint32_t>(code), ec::kCustomRecords + ec::kRecordBytes * k});
  // The records are filled in a ring: with four of them, index 3 is followed by 0.
  wr8(rdram, ec::kNextCustom, static_cast<uint8_t>((k + 1) % ec::kCustomCount));
  // The count stops at ec::kCustomCount while the ring goes on, so with four records a fifth code
  // overwrites one and the count stays 4.
  const uint32_t filled = rd8(rdram, ec::kFilledCount) + 1u;
  wr8(rdram, ec::kFilledCount, static_cast<uint8_t>(filled >= 5 ? ec::kCustomCount : filled));
}

}  // namespace game::frontend
