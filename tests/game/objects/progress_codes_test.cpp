// Progress codes and the mission table over a synthetic tap table, alphabet and mission table:
// round trips through the real scrambles, the characters of a known value, the refused codes, the
// start of a campaign from a parked code or from the menus' selection, and the real callers: the
// save block and the code-entry screen's keys, the main menu's campaign start and the mode set-up.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "game/audio/contract.h"
#include "game/boot/boot.h"
#include "game/frontend/code_entry.h"
#include "game/frontend/controls.h"
#include "game/frontend/menus.h"
#include "game/objects/contract.h"
#include "game/objects/progress_codes.h"
#include "game/system/scramble.h"
#include "tests/game/boot/fixture.h"
#include "tests/game/frontend/window_fixture.h"
#include "tests/support/game_world.h"

namespace {
namespace progress_codes_test {

namespace objects = game::objects;
namespace pc = game::objects::progress_codes;
using gametest::GameWorld;
using gametest::Recorder;

// 32 characters that the code-entry screen has keys for.
constexpr const char* kAlphabet = "BCDFGHJKLMNPQRSTVWXYZ0123456789+";
// The texts of the match kind element: kinds 1, 2 (and any other), 3.
constexpr uint32_t kKindTexts[3] = {0x80118EC4, 0x80118ECC, 0x80118ED4};
constexpr uint32_t kGuard = 0xA5;

// Parked or current progress: mission index, resources and the two scores.
struct Values {
  int32_t index = 0, resources = 0, first = 0, second = 0;
  bool operator==(const Values&) const = default;
};
std::ostream& operator<<(std::ostream& os, const Values& v) {
  return os << "{index " << v.index << ", resources " << v.resources << ", first " << v.first << ", second "
            << v.second << "}";
}

Values read_values(const GameWorld& w, uint32_t at) {
  auto s = [&](uint32_t field) { return static_cast<int32_t>(w.mem.read_u32(at + field)); };
  return {s(pc::kIndex), s(pc::kResources), s(pc::kFirstScore), s(pc::kSecondScore)};
}
void write_values(GameWorld& w, uint32_t at, const Values& v) {
  w.words(at + pc::kIndex, {static_cast<uint32_t>(v.index), static_cast<uint32_t>(v.resources),
                            static_cast<uint32_t>(v.first), static_cast<uint32_t>(v.second)});
}

uint32_t put_text(GameWorld& w, const std::string& s) {
  const uint32_t a = w.scratch(static_cast<uint32_t>(s.size()) + 1);
  std::vector<uint8_t> b(s.begin(), s.end());
  b.push_back(0);
  w.mem.write_bytes(a, b);
  return a;
}
std::string read_text(const GameWorld& w, uint32_t a, size_t limit = 32) {
  std::string s;
  for (uint8_t c; s.size() < limit && (c = w.mem.read_u8(a + static_cast<uint32_t>(s.size()))) != 0;) {
    s += static_cast<char>(c);
  }
  return s;
}

// The game data the codes use: the scramble's tap table (taps that never name bit 0, so that the
// unscramble undoes the scramble), the alphabet, the option window's element list, nothing parked,
// match kind 1 and index 27 replaced.
void place_code_data(GameWorld& w) {
  w.mem.write_bytes(scramble::kTapTableAddr, {1, 13, 63, 32, 49, 65, 5, 17, 33, 41, 44, 3, 62, 2, 31,
                                              48, 9, 255, 27, 36, 11, 45, 30, 20, 39, 4, 60, 47, 21, 1});
  w.mem.write_bytes(pc::kAlphabet, std::vector<uint8_t>(kAlphabet, kAlphabet + pc::kAlphabetSize));
  w.words(pc::kOptionList, {w.scratch(pc::kKindTextElement + 0x40)});
  write_values(w, pc::kPending, {0x11, pc::kNothingPending, 0x22, 0x33});
  w.words(pc::kMatchKind, {1});
  w.bytes(pc::kKeepMission27, {0});
}

// The 34 mission records, entry n with its type and selection value; the table points at them.
struct Entry {
  uint32_t type = pc::kSelectableEntry;
  uint32_t selection = 0;
};
std::vector<uint32_t> place_missions(GameWorld& w, const std::vector<Entry>& entries) {
  std::vector<uint32_t> records;
  for (uint32_t n = 0; n < pc::kMissionCount; ++n) {
    const uint32_t r = w.scratch(0x80);
    const Entry e = n < entries.size() ? entries[n] : Entry{pc::kSelectableEntry, 1000 + n};
    w.words(r, {e.type, e.selection});
    w.words(pc::kMissionTable + 4 * n, {r});
    records.push_back(r);
  }
  return records;
}

// The ten characters of a 50-bit value, most significant five bits first.
std::string characters(uint64_t value) {
  std::string s;
  for (int k = 0; k < 10; ++k) s += kAlphabet[(value >> (45 - 5 * k)) & 31];
  return s;
}

class ProgressCodes : public gametest::GameTest {
 protected:
  void SetUp() override { place_code_data(*this); }

  // The code of these arguments from encodeProgressCode, with the buffer's guard byte checked.
  std::string encode(uint32_t index, int32_t first, int32_t second, int32_t resources) {
    const uint32_t buffer = scratch(16);
    for (uint32_t i = 0; i < 16; ++i) mem.write_u8(buffer + i, kGuard);
    run(objects::kEncodeProgressCode,
        {index, static_cast<uint32_t>(first), static_cast<uint32_t>(second), static_cast<uint32_t>(resources)},
        {buffer});
    EXPECT_EQ(mem.read_u8(buffer + 10), 0u);
    EXPECT_EQ(mem.read_u8(buffer + 11), kGuard);
    return read_text(*this, buffer, 12);
  }
  uint32_t decode(const std::string& code) { return run(objects::kDecodeProgressCode, {put_text(*this, code)}); }
  Values parked() const { return read_values(*this, pc::kPending); }
  uint32_t kind_text() const { return mem.read_u32(mem.read_u32(pc::kOptionList) + pc::kKindTextElement + 8); }

  // A scramble recorder that hands its value back unchanged.
  Recorder& identity(uint32_t vram, const std::string& name) {
    return fake(vram, name).does([](uint8_t*, quorl_context* ctx) {
      quorl::set_gpr_s32(ctx, quorl::r_v0, quorl::arg_u32(ctx, quorl::r_a0));
      quorl::set_gpr_s32(ctx, quorl::r_v1, quorl::arg_u32(ctx, quorl::r_a1));
    });
  }
};

// ---- encoding and decoding ------------------------------------------------------------------------

TEST_F(ProgressCodes, ValuesComeBackRoundedAndClampedThroughTheRealScrambles) {
  struct Case {
    const char* label;
    uint32_t index;
    int32_t first, second, resources, kind;
    uint8_t keep27;
    Values want;
    int32_t want_kind;
  };
  const Case cases[] = {
      {"rounded down", 5, 1234, 377, 42, 2, 0, {5, 40, 1200, 300}, 2},
      {"kind 3", 5, 1234, 377, 42, 3, 0, {5, 40, 1200, 300}, 3},
      {"kind 1", 5, 1234, 377, 42, 1, 0, {5, 40, 1200, 300}, 1},
      {"another kind comes back as 1", 5, 1234, 377, 42, 7, 0, {5, 40, 1200, 300}, 1},
      {"nothing", 0, 0, 0, 0, 1, 0, {0, 0, 0, 0}, 1},
      {"index 27 becomes 28", 27, 100, 200, 5, 1, 0, {28, 5, 100, 200}, 1},
      {"index 27 stays while the byte is set", 27, 100, 200, 5, 1, 1, {27, 5, 100, 200}, 1},
      {"every field at its limit", 31, 819100, 819100, 1275, 3, 0, {31, 1275, 819100, 819100}, 3},
      {"above the limits", 0, 900000, INT32_MAX, 2000, 2, 0, {0, 1275, 819100, 819100}, 2},
      // Negative values count as 0 and leave the other fields as they were.
      {"a negative first score", 5, -100, 377, 42, 2, 0, {5, 40, 0, 300}, 2},
      {"a negative second score and resources", 9, 1234, -1, INT32_MIN, 3, 0, {9, 0, 1200, 0}, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    words(pc::kMatchKind, {static_cast<uint32_t>(c.kind)});
    bytes(pc::kKeepMission27, {c.keep27});
    const std::string code = encode(c.index, c.first, c.second, c.resources);
    ASSERT_EQ(code.size(), 10u);
    EXPECT_EQ(code.find_first_not_of(kAlphabet), std::string::npos) << code;

    words(pc::kMatchKind, {9});
    write_values(*this, pc::kPending, {0, pc::kNothingPending, 0, 0});
    EXPECT_EQ(decode(code), 1u) << code;
    EXPECT_EQ(parked(), c.want) << code;
    EXPECT_EQ(static_cast<int32_t>(mem.read_u32(pc::kMatchKind)), c.want_kind);
    EXPECT_EQ(kind_text(), kKindTexts[c.want_kind - 1]);
  }
}

TEST_F(ProgressCodes, TheCharactersAreTheFiveBitGroupsOfTheValueMostSignificantFirst) {
  Recorder& scrambler = identity(pc::kScrambleProgressCode, "scrambleProgressCode");
  words(pc::kMatchKind, {2});
  const uint64_t value = pc::kCheckValue + (uint64_t{8} << 8) + (uint64_t{5} << 16) + (uint64_t{3} << 22) +
                         (uint64_t{12} << 35) + (uint64_t{1} << 48);
  EXPECT_EQ(encode(5, 1234, 377, 42), characters(value));
  ASSERT_EQ(scrambler.count(), 1u);
  EXPECT_EQ(scrambler.last().a[0], static_cast<uint32_t>(value >> 32));
  EXPECT_EQ(scrambler.last().a[1], static_cast<uint32_t>(value));
}

TEST_F(ProgressCodes, AMissionIndexOf32OrMoreOnlyPrintsTheFormatWithTheSecondAndThirdArguments) {
  Recorder& print = fake(game::audio::kSprintf);
  fake(pc::kScrambleProgressCode, "scrambleProgressCode");
  for (uint32_t index : {32u, 0xFFFFFFFFu}) {
    SCOPED_TRACE(index);
    gametest::calls().clear();
    const uint32_t buffer = scratch(16);
    for (uint32_t i = 0; i < 16; ++i) mem.write_u8(buffer + i, kGuard);
    run(objects::kEncodeProgressCode, {index, 1234, 0xFFFFFF9C, 777}, {buffer});
    EXPECT_EQ(gametest::names(), std::vector<std::string>{"sprintf"});
    const gametest::Seen s = print.last();
    EXPECT_EQ((std::vector<uint32_t>{s.a[0], s.a[1], s.a[2], s.a[3]}),
              (std::vector<uint32_t>{buffer, pc::kIndexFormat, 0xFFFFFF9C, 777}));
    for (uint32_t i = 0; i < 16; ++i) EXPECT_EQ(mem.read_u8(buffer + i), kGuard) << i;
  }
}

// With the unscramble scripted, every check of the decoder on its own; a refused code writes
// nothing.
TEST_F(ProgressCodes, RefusedCodesAnswer0AndWriteNothing) {
  uint64_t unscrambled = 0;
  Recorder& unscramble = fake(pc::kUnscrambleProgressCode, "unscrambleProgressCode").does([&](uint8_t*, quorl_context* ctx) {
    quorl::set_gpr_s32(ctx, quorl::r_v0, static_cast<uint32_t>(unscrambled >> 32));
    quorl::set_gpr_s32(ctx, quorl::r_v1, static_cast<uint32_t>(unscrambled));
  });
  Recorder& text_table = fake(game::frontend::kProgressCodeTextTable);
  const uint64_t valid = pc::kCheckValue + (uint64_t{8} << 8) + (uint64_t{5} << 16) + (uint64_t{3} << 22) +
                         (uint64_t{12} << 35) + (uint64_t{1} << 48);
  const std::string typed = characters(0x123456789ABCDull);
  struct Case {
    const char* label;
    std::string text;
    uint64_t unscrambled;
    bool unscrambles;
  };
  const Case cases[] = {
      {"nine characters", typed.substr(0, 9), valid, false},
      {"eleven characters", typed + "B", valid, false},
      {"no characters", "", valid, false},
      {"a character outside the alphabet", typed.substr(0, 4) + "A" + typed.substr(5), valid, false},
      {"an upper word of 0x40000", typed, valid | (uint64_t{1} << 50), true},
      {"an upper word with its top bit set", typed, valid | (uint64_t{1} << 63), true},
      {"a wrong check byte", typed, valid ^ 1, true},
      {"bit 21 set", typed, valid | (uint64_t{1} << 21), true},
      {"match kind code 3", typed, valid | (uint64_t{3} << 48), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    gametest::calls().clear();
    unscrambled = c.unscrambled;
    write_values(*this, pc::kPending, {0x11, pc::kNothingPending, 0x22, 0x33});
    words(pc::kMatchKind, {7});
    EXPECT_EQ(decode(c.text), 0u);
    EXPECT_EQ(unscramble.count(), c.unscrambles ? 1u : 0u);
    EXPECT_EQ(text_table.count(), 0u);
    EXPECT_EQ(parked(), (Values{0x11, pc::kNothingPending, 0x22, 0x33}));
    EXPECT_EQ(mem.read_u32(pc::kMatchKind), 7u);
  }
  // The same text with the valid value goes through: the unscramble had the typed value.
  gametest::calls().clear();
  unscrambled = valid;
  EXPECT_EQ(decode(typed), 1u);
  EXPECT_EQ(unscramble.last().a[0], 0x12345u);
  EXPECT_EQ(unscramble.last().a[1], 0x6789ABCDu);
  EXPECT_EQ(parked(), (Values{5, 40, 1200, 300}));
}

TEST_F(ProgressCodes, AnAcceptedCodeSetsTheKindBeforeTheTextTableAndParksAfterIt) {
  identity(pc::kUnscrambleProgressCode, "unscrambleProgressCode");
  uint32_t kind_seen = 0;
  Values parked_seen;
  Recorder& text_table = fake(game::frontend::kProgressCodeTextTable).does([&](uint8_t*, quorl_context*) {
    kind_seen = mem.read_u32(pc::kMatchKind);
    parked_seen = parked();
  });
  const uint32_t list = mem.read_u32(pc::kOptionList);
  // Kind code 2 (kind 3), index 27 (the byte is 0: 28), the largest scores and resources.
  const uint64_t value = pc::kCheckValue + (uint64_t{255} << 8) + (uint64_t{27} << 16) + (uint64_t{8191} << 22) +
                         (uint64_t{8190} << 35) + (uint64_t{2} << 48);
  EXPECT_EQ(decode(characters(value)), 1u);
  ASSERT_EQ(text_table.count(), 1u);
  EXPECT_EQ(text_table.last().a[0], list + pc::kKindTextElement);
  EXPECT_EQ(kind_seen, 3u);
  EXPECT_EQ(parked_seen, (Values{0x11, pc::kNothingPending, 0x22, 0x33}));
  EXPECT_EQ(parked(), (Values{28, 1275, 819000, 819100}));
}

// An alphabet character that stands twice adds two digits for each time it is typed.
TEST_F(ProgressCodes, ACharacterAtTwoPlacesOfTheAlphabetShiftsTheValueTwice) {
  Recorder& unscramble = fake(pc::kUnscrambleProgressCode, "unscrambleProgressCode");
  mem.write_u8(pc::kAlphabet + 7, 'D');  // 'D' at 2 and 7
  decode("DBBBBBBBBB");
  const uint64_t want = (uint64_t{2} * 32 + 7) << 45;
  ASSERT_EQ(unscramble.count(), 1u);
  EXPECT_EQ(unscramble.last().a[0], static_cast<uint32_t>(want >> 32));
  EXPECT_EQ(unscramble.last().a[1], static_cast<uint32_t>(want));
}

// ---- the campaign start and the mission record -------------------------------------------------------

TEST_F(ProgressCodes, WithNothingParkedTheCampaignStartsAtMission0UnlessTheSearchFindsAnEntry) {
  // Entry 0 (9); lead-ins 1, 2 before 3 (8); 6 and 10 (7) with lead-in 9 before 10; 33, a lead-in
  // whose value is 7 too.
  std::vector<Entry> entries(pc::kMissionCount);
  for (uint32_t n = 0; n < pc::kMissionCount; ++n) entries[n] = {pc::kSelectableEntry, 1000 + n};
  entries[0] = {pc::kSelectableEntry, 9};
  entries[1] = entries[2] = {pc::kLeadInEntry, 0};
  entries[3] = {pc::kSelectableEntry, 8};
  entries[5] = {pc::kLeadInEntry, 7};
  entries[6] = {pc::kSelectableEntry, 7};
  entries[9] = {pc::kLeadInEntry, 0};
  entries[10] = {pc::kSelectableEntry, 7};
  entries[33] = {pc::kLeadInEntry, 7};
  place_missions(*this, entries);
  struct Case {
    const char* label;
    uint16_t search;
    uint32_t selection;
    uint8_t no_step_back;
    int32_t want_index;
  };
  const Case cases[] = {
      {"no search", 0, 8, 0, 0},
      {"the lead-ins before the match", 1, 8, 0, 1},
      {"no step back", 1, 8, 1, 3},
      {"the last match wins", 1, 7, 0, 9},
      {"the last match without a step back", 0x8000, 7, 1, 10},
      {"entry 0 as the last match", 1, 9, 0, 0},
      {"no match", 1, 12345, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    write_values(*this, pc::kProgress, {17, 99, 98, 97});
    mem.write_u16(pc::kSelectionSearch, c.search);
    words(pc::kSelection, {c.selection});
    bytes(pc::kNoStepBack, {c.no_step_back});
    run(objects::kFindSelectionEntry);
    EXPECT_EQ(read_values(*this, pc::kProgress), (Values{c.want_index, pc::kStartResources, 0, 0}));
    EXPECT_EQ(parked(), (Values{0x11, pc::kNothingPending, 0x22, 0x33}));
  }
}

TEST_F(ProgressCodes, AParkedCodeStartsTheCampaignOnce) {
  place_missions(*this, {});
  write_values(*this, pc::kPending, {12, 55, 1300, 400});
  run(objects::kFindSelectionEntry);
  EXPECT_EQ(read_values(*this, pc::kProgress), (Values{12, 55, 1300, 400}));
  EXPECT_EQ(parked(), (Values{12, pc::kNothingPending, 1300, 400}));
  // Used up: the next start has nothing parked.
  run(objects::kFindSelectionEntry);
  EXPECT_EQ(read_values(*this, pc::kProgress), (Values{0, pc::kStartResources, 0, 0}));
}

TEST_F(ProgressCodes, TheMissionRecordIsTheTableWordAtTheCurrentIndex) {
  const std::vector<uint32_t> records = place_missions(*this, {});
  for (uint32_t index : {0u, 3u, 33u}) {
    words(pc::kProgress + pc::kIndex, {index});
    EXPECT_EQ(run(objects::kSelectionTableWord), records[index]) << index;
  }
}

// ---- through the front-end screens ------------------------------------------------------------------

namespace ce = game::frontend::code_entry;
namespace ec = game::frontend::entry_codes;
namespace mm = game::frontend::main_menu;
namespace sb = game::frontend::save_block;
namespace ms = game::frontend::match_setup;
namespace sd = game::frontend::screen_data;

constexpr uint32_t kType = 0x800C13BC, kSubmit = 0x800C1484;

class ProgressCodeScreens : public wintest::WindowTest {
 protected:
  void SetUp() override {
    WindowTest::SetUp();
    place_code_data(*this);
    place_missions(*this, {});
    // The special words, none of which a code matches.
    for (int i = 0; i < ec::kWordCount; ++i) words(ec::kWordTable + 4 * i, {put_text(*this, "WORD" + std::to_string(i))});
    // The keyboard: a key per alphabet character, then the submitting key and the one after it
    // that shows the no-code text.
    std::vector<wintest::ElementSpec> keys;
    for (const char* k = kAlphabet; *k != 0; ++k) {
      keys.push_back({.style = game::frontend::ui_element::kSelectable, .data = put_text(*this, std::string(1, *k))});
    }
    keys.push_back({.style = game::frontend::ui_element::kSelectable, .data = put_text(*this, "ER")});
    keys.push_back({.style = game::frontend::ui_element::kSelectable, .data = put_text(*this, "EN")});
    window = place_window_at(ce::kWindow, {.elements = keys});
  }
  uint32_t key(char c) const {
    return element(window, static_cast<int>(std::string(kAlphabet).find(c)));
  }
  uint32_t submit_key() const { return element(window, 32); }
  // Types the code on the keys and submits it, as the key actions do.
  void type_and_submit(const std::string& code) {
    mem.write_u8(ce::kText, 0);
    mem.write_u16(ce::kLength, 0);
    mem.write_u16(game::frontend::kMenuSignalA, 0);
    mem.write_u32(ce::kAnswer, 0);
    mem.write_u32(element(window, 33) + game::frontend::ui_element::kData, 0);
    for (char c : code) run(kType, {window, key(c)});
    ASSERT_EQ(read_text(*this, ce::kText), code);
    run(kSubmit, {window, submit_key()});
  }
  uint32_t window = 0;
};

TEST_F(ProgressCodeScreens, TheSavedCodeTypedOnTheKeysIsAcceptedAndTheCampaignStartsFromIt) {
  fake(game::frontend::kGatherControlConfigs, "gatherControlConfigs");
  words(ms::kOptionLevel, {3});
  run(game::frontend::kFillSaveBlock, {13, 4321, 987, 77});
  const std::string saved = read_text(*this, sb::kProgressText);
  ASSERT_EQ(saved.size(), 10u);
  EXPECT_EQ(mem.read_u8(sb::kProgressText + 10), 0u);
  // The code of its arguments, as encodeProgressCode makes it into a buffer of its own.
  const uint32_t direct = scratch(16);
  run(objects::kEncodeProgressCode, {13, 4321, 987, 77}, {direct});
  EXPECT_EQ(read_text(*this, direct), saved);

  // One character changed: refused, nothing parked, the no-code text beside the submitting key.
  std::string changed = saved;
  changed[4] = kAlphabet[(std::string(kAlphabet).find(saved[4]) + 1) % 32];
  words(ms::kOptionLevel, {2});
  type_and_submit(changed);
  EXPECT_EQ(mem.read_u32(ce::kAnswer), 0u);
  EXPECT_EQ(mem.read_u32(element(window, 33) + game::frontend::ui_element::kData), ce::kNoCodeText);
  EXPECT_EQ(read_values(*this, pc::kPending), (Values{0x11, pc::kNothingPending, 0x22, 0x33}));
  EXPECT_EQ(mem.read_u32(ms::kOptionLevel), 2u);

  type_and_submit(saved);
  EXPECT_EQ(mem.read_u32(ce::kAnswer), ec::kProgressAnswer);
  EXPECT_EQ(mem.read_u16(game::frontend::kMenuSignalA), 1u);
  EXPECT_EQ(read_values(*this, pc::kPending), (Values{13, 75, 4300, 900}));
  EXPECT_EQ(mem.read_u32(ms::kOptionLevel), 3u);

  // The main menu's campaign start: match kind 1 without the arena choice.
  write_values(*this, pc::kProgress, {0, 0, 0, 0});
  words(ms::kMatchKind, {1});
  mem.write_u16(ms::kArenaChoiceFlag, 0);
  mem.write_u16(game::frontend::kMenuSignalA, 4);
  run(game::frontend::kDispatchMenuChoice, {place_window({})});
  EXPECT_EQ(mem.read_u32(sd::kRequestedMode), 1u);
  EXPECT_EQ(mem.read_u32(sd::kRequestedState), 7u);
  EXPECT_EQ(read_values(*this, pc::kProgress), (Values{13, 75, 4300, 900}));
  EXPECT_EQ(static_cast<int32_t>(mem.read_u32(pc::kPending + pc::kResources)), pc::kNothingPending);
}

// ---- through the mode set-up ------------------------------------------------------------------------

namespace st = game::state;

class ProgressCodeSetup : public boottest::BootTest {
 protected:
  void SetUp() override {
    BootTest::SetUp();
    fake_all();
    // The real record lookup behind the recorder, so that the log shows its calls.
    fake(game::callee::kSelectionTableWord, "selectionTableWord",
         [](uint8_t* rdram, quorl_context* ctx) { objects::selectionTableWord(rdram, ctx); });
    records = place_missions(*this, {});
    // Every record different, so that the wrong one shows.
    for (uint32_t n = 0; n < pc::kMissionCount; ++n) {
      words(records[n] + 4, {100 + n, 200 + n});
      bytes(records[n] + 0xC, {static_cast<uint8_t>(n % 3)});
      words(records[n] + 0x50, {3000 + n});
    }
    words(pc::kProgress + pc::kIndex, {3});
    mem.write_u8(ms::kPlayerCount, 1);
  }
  std::vector<uint32_t> records;
};

TEST_F(ProgressCodeSetup, TheMissionSetUpTakesTheCurrentRecordThroughTheRealLookup) {
  words(ms::kMatchKind, {1});
  run(game::kSetupMissionMode);
  EXPECT_EQ(count("selectionTableWord"), 1u);
  EXPECT_EQ(mem.read_u32(st::kMissionEntry), records[3]);
  EXPECT_EQ(mem.read_u32(st::kGameMode), 203u);
  EXPECT_EQ(mem.read_u32(st::kModeLimit), 3003u);
  EXPECT_EQ(mem.read_u32(st::kLevelId), 103u);
  EXPECT_EQ(mem.read_u8(st::kPlayers), 1u + 0u);  // one human, record 3's count 0
  words(pc::kProgress + pc::kIndex, {4});
  run(game::kSetupMissionMode);
  EXPECT_EQ(mem.read_u8(st::kPlayers), 2u);
  EXPECT_EQ(mem.read_u32(st::kLevelId), 104u);
}

TEST_F(ProgressCodeSetup, SetUpKind1StartsTheScriptsOfALeadInRecordOnly) {
  words(ms::kMatchKind, {1});
  for (uint32_t type : {pc::kLeadInEntry, pc::kSelectableEntry}) {
    SCOPED_TRACE(type);
    gptest::seen().clear();
    words(records[3], {type});
    run(game::kSetupGameMode);
    const std::vector<gptest::Seen> scripts = calls_of("func_800D520C");
    ASSERT_EQ(scripts.size(), type == pc::kLeadInEntry ? 1u : 0u);
    if (!scripts.empty()) {
      EXPECT_EQ(scripts[0].a[0], 103u);
      EXPECT_EQ(scripts[0].a[1], 203u);
    }
  }
}

}  // namespace progress_codes_test
}  // namespace
