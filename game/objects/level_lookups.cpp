// The per-level lookups: package ranges, texts, time limits and the time bonus.
#include "game/objects/level_lookups.h"

#include "game/console_call.h"
#include "game/objects/contract.h"

namespace game::objects {

namespace {

using quorl::r_a0;
using quorl::r_a1;
using quorl::r_a2;
using quorl::r_a3;

uint32_t arg(const quorl_context* ctx, int reg) { return quorl::arg_u32(ctx, reg); }

// A package on the cartridge: its first and last bus addresses.
struct Range {
  uint32_t start, end;
};

// The second package of the levels without one of their own in the battle modes, which come with
// the world package of level 0.
constexpr Range kBattleWorld = {0xB03F9B60, 0xB03FCCB0};
constexpr Range kBattleSecond = {0xB046B6A8, 0xB046CE5C};
// The one package of levels 24 (outside the battle modes) and 25.
constexpr Range kLonePackage = {0xB046B550, 0xB046B6A4};

constexpr Range kNone = {0, 0};

// A level's packages: its world package and the second package in the battle modes, in the other
// modes and with set-up kind 10 (kNone where the level has no such column).
struct LevelPackages {
  Range world, battle, other, setup10;
};

constexpr LevelPackages kPackages[kLevelCount] = {
    {{0xB03F9B60, 0xB03FCCB0}, {0xB03FCCB0, 0xB03FD8A7}, {0xB03FD8A8, 0xB03FDA6A}, {0xB03FDA70, 0xB03FEA2A}},
    {{0xB03FEA30, 0xB040259E}, {0xB04025A0, 0xB0402B16}, {0xB0402B18, 0xB0403929}, kNone},
    {{0xB0403930, 0xB0405C4C}, {0xB0405C50, 0xB04077E2}, {0xB04077E8, 0xB0409019}, {0xB0409020, 0xB040A178}},
    {{0xB040A178, 0xB040E945}, {0xB040E948, 0xB040FAF8}, {0xB040FAF8, 0xB04107F4}, kNone},
    {{0xB04107F8, 0xB0415096}, {0xB0415098, 0xB04162A0}, {0xB04162A0, 0xB0417227}, {0xB0417228, 0xB0417670}},
    {{0xB0417670, 0xB0419A6B}, {0xB0419A70, 0xB041AE90}, {0xB041AE90, 0xB041B95B}, {0xB041B960, 0xB041BA29}},
    {{0xB041BA30, 0xB0420708}, {0xB0420708, 0xB04223AA}, {0xB04223B0, 0xB04232B4}, kNone},
    {{0xB04232B8, 0xB0424A72}, {0xB0424A78, 0xB04266F4}, {0xB04266F8, 0xB0426D32}, kNone},
    {{0xB0426D38, 0xB042AD5E}, {0xB042AD60, 0xB042B853}, {0xB042B858, 0xB042C4FD}, kNone},
    {{0xB042C500, 0xB043096D}, {0xB0430970, 0xB0431B56}, {0xB0431B58, 0xB0432758}, kNone},
    {{0xB0432758, 0xB04362D8}, {0xB04362D8, 0xB04380D7}, {0xB04380D8, 0xB04394F5}, kNone},
    {{0xB04394F8, 0xB043DE28}, {0xB043DE28, 0xB043F98A}, {0xB043F990, 0xB0440BAB}, kNone},
    {{0xB0440BB0, 0xB0443F61}, {0xB0443F68, 0xB04458F9}, {0xB0445900, 0xB044652D}, kNone},
    {{0xB0446530, 0xB0448DAA}, {0xB0448DB0, 0xB0449C3A}, {0xB0449C40, 0xB044ABAF}, kNone},
    {{0xB044ABB0, 0xB044D267}, {0xB044D268, 0xB044EDCE}, {0xB044EDD0, 0xB044FF18}, {0xB044FF18, 0xB045031D}},
    {{0xB0450320, 0xB0454AA7}, {0xB0454AA8, 0xB04556C0}, {0xB04556C0, 0xB0456696}, kNone},
    {{0xB0456698, 0xB0459984}, {0xB0459988, 0xB045A821}, {0xB045A828, 0xB045B5E1}, kNone},
    // 17..23: no battle package of their own (kNone: the shared battle pair).
    {{0xB045B5E8, 0xB045EB00}, kNone, {0xB045EB00, 0xB045F54D}, kNone},
    {{0xB045F550, 0xB0462571}, kNone, {0xB0462578, 0xB0463012}, kNone},
    {{0xB0463018, 0xB0465733}, kNone, {0xB0465738, 0xB046662B}, kNone},
    {{0xB0466630, 0xB0468950}, kNone, {0xB0468950, 0xB0469345}, kNone},
    {{0xB0469348, 0xB046A854}, kNone, {0xB046A858, 0xB046B170}, kNone},
    {{0xB046B170, 0xB046B4EA}, kNone, {0xB046B4F0, 0xB046B4FE}, kNone},
    {{0xB046B500, 0xB046B54A}, kNone, {0xB046B550, 0xB046B6A4}, kNone},
    // 24: the shared battle pair, else the lone package; 25: the lone package whatever the mode.
    {kNone, kNone, kNone, kNone},
    {kNone, kNone, kNone, kNone},
    {{0xB046CE60, 0xB046E821}, {0xB046E828, 0xB046ED1A}, {0xB046ED20, 0xB046F652}, kNone},
};
constexpr uint32_t kLevelBattleOrLone = 24, kLevelLone = 25;

// The texts of a level by id (0 = none): title, battle-mode subtitle, further text, and the address
// of its time-limit word.
struct LevelTexts {
  uint32_t title, battle_subtitle, further, time_limit;
};

constexpr LevelTexts kTexts[kLevelCount] = {
    {0x80123E50, 0x80123FD8, 0x8012434C, 0x80124B34},  // 0
    {0x80123E60, 0x80123FF0, 0x801243B4, 0x80124B38},  // 1
    {0x80123E70, 0x80124010, 0x8012441C, 0x80124B3C},  // 2
    {0x80123E88, 0x80124028, 0x80124478, 0x80124B40},  // 3
    {0x80123E94, 0x8012404C, 0x801244E0, 0x80124B44},  // 4
    {0x80123EA0, 0x80124068, 0x80124554, 0x80124B48},  // 5
    {0x80123EB0, 0x8012407C, 0x801245C4, 0x80124B4C},  // 6
    {0x80123EC8, 0x801240A0, 0x80124638, 0x80124B50},  // 7
    {0x80123ED8, 0x801240B8, 0x801246A8, 0x80124B54},  // 8
    {0x80123EEC, 0x801240D4, 0x8012471C, 0x80124B58},  // 9
    {0x80123EF8, 0x801240FC, 0x80124794, 0x80124B5C},  // 10
    {0x80123F08, 0x80124110, 0x80124808, 0x80124B60},  // 11
    {0x80123F2C, 0x80124154, 0x801248FC, 0x80124B68},  // 12: the game data holds 13 before 12
    {0x80123F18, 0x80124134, 0x80124880, 0x80124B64},  // 13
    {0x80123F40, 0x80124174, 0x80124970, 0x80124B6C},  // 14
    {0x80123F68, 0x801241A4, 0x80124A54, 0x80124B74},  // 15
    {0x80123F78, 0x801241C0, 0x80124ABC, 0x80124B78},  // 16
    {0x80123F84, 0, 0, 0},                             // 17
    {0x80123F90, 0, 0, 0},                             // 18
    {0x80123F9C, 0, 0, 0},                             // 19
    {0x80123FA8, 0, 0, 0},                             // 20
    {0x80123FB0, 0, 0, 0},                             // 21
    {0, 0, 0, 0},                                      // 22
    {0, 0, 0, 0},                                      // 23
    {0x80123F58, 0x80124188, 0x801249DC, 0x80124B70},  // 24: between 14 and 15 in the game data
    {0, 0, 0, 0},                                      // 25
    {0x80123E40, 0x80123FBC, 0x801242DC, 0x80124B30},  // 26: first in the game data
};

// The subtitles of set-up kinds 2..8.
constexpr uint32_t kSetupKindTexts[7] = {0x801241E4, 0x801241FC, 0x80124224, 0x8012424C,
                                         0x80124274, 0x8012428C, 0x801242B4};

// The level's row, or null for an id outside 0..26 (negative ones included).
template <typename T, size_t N>
const T* level_row(const T (&table)[N], uint32_t id) {
  return id < N ? &table[id] : nullptr;
}

void answer_text(quorl_context* ctx, uint32_t LevelTexts::*field) {
  const LevelTexts* t = level_row(kTexts, arg(ctx, r_a0));
  set_v0(ctx, t != nullptr ? t->*field : 0);
}

}  // namespace

void func_800E8380(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t id = arg(ctx, r_a0);
  const bool battle = arg(ctx, r_a1) != 0;
  const uint32_t starts = arg(ctx, r_a2), ends = arg(ctx, r_a3);
  const LevelPackages* level = level_row(kPackages, id);
  if (level == nullptr) {
    set_v0(ctx, 0);
    return;
  }
  auto put = [&](uint32_t entry, Range r) {
    wr32(rdram, starts + 4 * entry, r.start);
    wr32(rdram, ends + 4 * entry, r.end);
  };
  if (id == kLevelLone || (id == kLevelBattleOrLone && !battle)) {
    put(0, kLonePackage);
    set_v0(ctx, 1);
    return;
  }
  if (battle && level->battle.start == 0) {
    put(0, kBattleWorld);
    put(1, kBattleSecond);
  } else if (battle) {
    put(0, level->world);
    put(1, level->battle);
  } else {
    const bool setup10 = level->setup10.start != 0 && rd32(rdram, kSetupKindWord) == kSetupKindOtherPackages;
    put(0, level->world);
    put(1, setup10 ? level->setup10 : level->other);
  }
  set_v0(ctx, 2);
}

void func_800E8C88(uint8_t*, quorl_context* ctx) { answer_text(ctx, &LevelTexts::title); }

void func_800E8E34(uint8_t*, quorl_context* ctx) { answer_text(ctx, &LevelTexts::battle_subtitle); }

void func_800E8F90(uint8_t*, quorl_context* ctx) {
  const uint32_t index = arg(ctx, r_a0) - 2;
  set_v0(ctx, index < 7 ? kSetupKindTexts[index] : 0);
}

void func_800E9030(uint8_t*, quorl_context* ctx) { answer_text(ctx, &LevelTexts::further); }

void func_800E918C(uint8_t* rdram, quorl_context* ctx) {
  const LevelTexts* t = level_row(kTexts, arg(ctx, r_a0));
  set_v0(ctx, t != nullptr && t->time_limit != 0 ? rd32(rdram, t->time_limit) : 0);
}

void levelTimeRemaining(uint8_t* rdram, quorl_context* ctx) {
  Frame frame(rdram, ctx, 24);
  const uint32_t id = rd32(rdram, kLevelIdWord);
  const int32_t limit = static_cast<int32_t>(call(rdram, ctx, kLevelResultsWord, {id}));
  const int32_t now = rds32(rdram, kFrameCounterWord);
  if (now >= limit) {
    set_v0(ctx, 0);
    return;
  }
  const uint32_t again = call(rdram, ctx, kLevelResultsWord, {id});
  const int32_t left = static_cast<int32_t>(again - static_cast<uint32_t>(now) + 29);
  set_v0(ctx, static_cast<uint32_t>(left / 30) * 100);
}

}  // namespace game::objects
