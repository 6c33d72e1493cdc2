// Code entry on a synthetic keyboard window at its game-data address: the focus moves over the
// rows of keys, typing, erasing and submitting, the special words with their effects, the custom
// vehicle codes read into the custom player set-up records, and the real caller: the main menu's
// dispatcher opening the screen through the front end's frame step.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "game/frontend/code_entry.h"
#include "game/objects/contract.h"
#include "game/scene/contract.h"
#include "tests/game/frontend/window_fixture.h"

namespace wintest {
namespace {
namespace codes_test {

using namespace game::frontend;
namespace ce = code_entry;
namespace ec = entry_codes;
namespace ms = match_setup;
namespace mm = main_menu;

// Up and down are run with the window alone and have to find the focused key themselves; left and
// right are also given the key that acts.
constexpr uint32_t kDown = 0x800C11B8, kUp = 0x800C123C, kLeft = 0x800C12B4, kRight = 0x800C1338;
constexpr uint32_t kType = 0x800C13BC, kErase = 0x800C1420, kClearMessage = 0x800C1468;
constexpr uint32_t kSubmit = 0x800C1484;
constexpr uint32_t kSignalMenuChoice2 = 0x800C0828, kDispatchMenuChoice = 0x800C08E0;
constexpr uint16_t kA = 0x8000;

// The keys in list order: the rows "B".."N", "P".."Z" and "0".."+", then ".", two vowels, "/" and
// the two keys that end the entry, "ER" at element 36 below the digit row and "EN".
const std::vector<std::string> kKeys = {"B", "C", "D", "F", "G", "H", "J", "K", "L",  "M",  "N",  "P", "Q",
                                        "R", "S", "T", "V", "W", "X", "Y", "Z", "0",  "1",  "2",  "3", "4",
                                        "5", "6", "7", "8", "9", "+", ".", "A", "E", "/", "ER", "EN"};
// Digits of the custom codes in base 21: a character's place is its value, from A = 0 to U = 20.
constexpr const char* kAlphabet = "ABCDEFGHIJKLMNOPQRSTU";

// An unknown key is recorded as a failure without stopping the test, which then goes on with
// element 0, "B".
int key_index(const std::string& key) {
  for (size_t i = 0; i < kKeys.size(); ++i) {
    if (kKeys[i] == key) return static_cast<int>(i);
  }
  ADD_FAILURE() << "no key " << key;
  return 0;
}

// Fixture with the code-entry window, the word table and the decoding tables at their game
// addresses. The progress-code decoder, the script bank start and the unscrambling are fakes, so a
// test sets their answers and reads back what they were called with.
class Codes : public WindowTest {
 protected:
  // The base set-up runs first, since the memory, scratch space and fakes used below come from it.
  void SetUp() override {
    WindowTest::SetUp();
    // The words carry their own index, so a test that types "WORD26" shows which entry of the
    // table it means.
    for (int i = 0; i < ec::kWordCount; ++i) {
      mem.write_u32(ec::kWordTable + 4 * i, text("WORD" + std::to_string(i)));
    }
    // Stored without a terminator, so a lookup that runs on past the 21 letters reads whatever
    // bytes follow.
    put(ec::kAlphabet, kAlphabet, false);
    // Each entry names its own index, so a decoded 0x10D can only have come from entry 13.
    for (uint32_t j = 0; j < 15; ++j) mem.write_u32(ec::kValueTable + 4 * j, 0x100 + j);
    decoder = &fake(game::objects::kDecodeProgressCode);
    bank = &fake(game::scene::kStartScriptBlock);
    // Returns a 64-bit value in two registers, high word in v0 and low word in v1. The members are
    // read at the time of the call, so a test can change them between two runs.
    unscramble = &fake(ec::kUnscrambleEntryCode, "unscrambleEntryCode").does([this](uint8_t*, quorl_context* ctx) {
      quorl::set_gpr_s32(ctx, quorl::r_v0, unscrambled_high);
      quorl::set_gpr_s32(ctx, quorl::r_v1, unscrambled_low);
    });
    std::vector<ElementSpec> elements;
    // Elements are made in the order of kKeys, which is what makes key_index valid as an element
    // number.
    for (const std::string& k : kKeys) elements.push_back({.style = ui_element::kSelectable, .data = text(k)});
    window = place_window_at(ce::kWindow, {.elements = elements});
    // Two different times, so that a test can tell from the message wait which of the two was
    // stored.
    K(ce::kMessageCleared, 0.5f);
    K(ce::kCodeAccepted, 2.5f);
  }
  uint32_t text(const std::string& s) {
    // One byte more than the text, for the terminator that put adds.
    const uint32_t a = scratch(static_cast<uint32_t>(s.size()) + 1);
    put(a, s);
    return a;
  }
  void put(uint32_t a, const std::string& s, bool terminated = true) {
    std::vector<uint8_t> b(s.begin(), s.end());
    if (terminated) b.push_back(0);
    mem.write_bytes(a, b);
  }
  std::string read_text(uint32_t a) const {
    std::string s;
    // Stops at the terminator or after 64 characters, so a text that has lost its terminator gives
    // a failed comparison and not an endless read.
    for (uint8_t c; (c = mem.read_u8(a + static_cast<uint32_t>(s.size()))) != 0 && s.size() < 64;) s += static_cast<char>(c);
    return s;
  }
  // Text and length are stored separately in the game's data and have to agree, as typing and
  // erasing are checked against both.
  void set_entry(const std::string& s) {
    put(ce::kText, s);
    mem.write_u16(ce::kLength, static_cast<uint16_t>(s.size()));
  }
  uint32_t key(const std::string& k) const { return element(window, key_index(k)); }
  void focus(const std::string& k) {
    // Styles are overwritten for the whole keyboard first, so one key at most has the focus; an
    // empty name leaves none.
    for (size_t i = 0; i < kKeys.size(); ++i) mem.write_u8(element(window, static_cast<int>(i)) + ui_element::kStyle, ui_element::kSelectable);
    if (!k.empty()) mem.write_u8(key(k) + ui_element::kStyle, ui_element::kFocused | ui_element::kSelectable);
  }
  // The focused key's text, "" when none is focused.
  std::string focused() const {
    for (size_t i = 0; i < kKeys.size(); ++i) {
      if (mem.read_u8(element(window, static_cast<int>(i)) + ui_element::kStyle) & ui_element::kFocused) return kKeys[i];
    }
    return "";
  }
  // Custom codes fill records 12 to 15; with 36 bytes a record, record 12 starts 432 bytes after
  // the table.
  uint32_t record(uint32_t n) const { return ec::kRecords + ec::kRecordBytes * n; }

  Recorder* decoder = nullptr;
  Recorder* bank = nullptr;
  Recorder* unscramble = nullptr;
  // What the unscrambling fake answers; both words are 0 until a test sets them.
  uint32_t unscrambled_high = 0, unscrambled_low = 0;
  uint32_t window = 0;
};

// ---- the keyboard --------------------------------------------------------------------------------

TEST_F(Codes, FocusMovesWrapTheRowsAndLeadFromTheDigitsToTheKeyBelowThem) {
  struct Case {
    uint32_t handler;
    const char* from;
    const char* to;  // "" = no move
  };
  // The first row has eleven keys and the second ten, so M and N both lead down to Z while Z leads
  // up to M. Left and right wrap within the row, as from Z to P. Down from the digits goes to
  // "ER", except from "+", which keeps the focus.
  const Case cases[] = {
      {kRight, "Z", "P"},  {kLeft, "P", "Z"},   {kRight, "N", "B"},  {kLeft, "B", "N"},   {kRight, "+", "0"},
      {kLeft, "0", "+"},   {kRight, "C", "D"},  {kLeft, "C", "B"},   {kRight, "EN", "ER"}, {kLeft, "ER", "EN"},
      {kRight, "ER", "EN"}, {kLeft, "EN", "ER"}, {kRight, "/", "ER"},
      {kDown, "0", "ER"},  {kDown, "5", "ER"},  {kDown, "+", "+"},   {kDown, ".", "ER"},  {kDown, "B", "P"},
      {kDown, "M", "Z"},   {kDown, "N", "Z"},   {kDown, "P", "0"},   {kDown, "Z", "9"},   {kDown, "A", ""},
      {kDown, "ER", ""},   {kUp, "N", ""},      {kUp, "A", ""},      {kUp, "B", ""},      {kUp, "E", "5"},
      {kUp, "ER", "7"},    {kUp, "P", "B"},     {kUp, "Z", "M"},     {kUp, "0", "P"},     {kUp, ".", "1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.from) + " -> " + c.to);
    focus(c.from);
    if (c.handler == kUp || c.handler == kDown) {
      run(c.handler, {window});
    } else {
      EXPECT_EQ(run(c.handler, {window, key(c.from)}), 0u);
    }
    // An empty target means the focus has to be where it started.
    EXPECT_EQ(focused(), *c.to == 0 ? std::string(c.from) : std::string(c.to));
  }
  // A window without a focused key: the row moves do nothing.
  focus("");
  run(kDown, {window});
  run(kUp, {window});
  EXPECT_EQ(focused(), "");
}

// Checks both ends of the entry, ten characters and none, and then that a pending menu signal
// freezes it.
TEST_F(Codes, TypingStopsAtTenCharactersErasingFreesOneAndASignalBlocksTypingAndSubmitting) {
  set_entry("");
  // Eleven presses for ten places: the last one has to be dropped without an error, still
  // returning 0.
  for (int i = 0; i < 11; ++i) EXPECT_EQ(run(kType, {window, key("A")}), 0u);
  EXPECT_EQ(read_text(ce::kText), "AAAAAAAAAA");
  EXPECT_EQ(mem.read_u16(ce::kLength), 10u);
  EXPECT_EQ(run(kErase), 0u);
  run(kType, {window, key("ER")});  // only the first character
  EXPECT_EQ(read_text(ce::kText), "AAAAAAAAAE");
  EXPECT_EQ(mem.read_u16(ce::kLength), 10u);

  set_entry("");
  // A marker in the byte before the text shows an erase that steps back from an empty entry; the
  // length has to stay 0 as well and not wrap to 0xFFFF.
  mem.write_u8(ce::kText - 1, 'X');
  run(kErase);
  EXPECT_EQ(mem.read_u16(ce::kLength), 0u);
  EXPECT_EQ(mem.read_u8(ce::kText - 1), 'X');

  set_entry("B");
  // With a signal pending neither the typed key nor the submission may take effect.
  mem.write_u16(kMenuSignalA, 1);
  run(kType, {window, key("C")});
  EXPECT_EQ(run(kSubmit, {window, key("ER")}), 0u);
  EXPECT_EQ(read_text(ce::kText), "B");
  EXPECT_EQ(mem.read_u16(ce::kLength), 1u);
  EXPECT_EQ(decoder->count(), 0u);
  // A submission that had been processed and refused would have put the no-code text here, so the
  // key's own text shows that it stopped earlier.
  EXPECT_EQ(read_text(mem.read_u32(key("EN") + ui_element::kData)), "EN");
}

// The steps build on each other in one window: a refused text, word 0, the custom code it asks
// for, then an accepted progress code. Call counts are running totals over the whole test.
TEST_F(Codes, SubmittingShowsTheNoCodeTextTakesTheCustomCodeAfterWordZeroAndSignalsAnAcceptedCode) {
  // No code: the entry stays as typed, the element after the acting key shows the no-code text.
  set_entry("NOPE");
  EXPECT_EQ(run(kSubmit, {window, key("ER")}), 0u);
  EXPECT_EQ(decoder->count(), 1u);
  EXPECT_EQ(read_text(ce::kText), "NOPE");
  EXPECT_EQ(mem.read_u16(ce::kLength), 4u);
  // "ER" is the acting key, so the message lands in the element after it, "EN".
  EXPECT_EQ(mem.read_u32(key("EN") + ui_element::kData), ce::kNoCodeText);
  EXPECT_EQ(mem.read_u16(kMenuSignalA), 0u);

  // Word 0: the entry is cleared for the custom code and no signal is set.
  set_entry("WORD0");
  run(kSubmit, {window, key("ER")});
  EXPECT_EQ(mem.read_u32(ce::kAnswer), 0x80121B14u);
  // This state sends the next submission to the custom code reader in place of the word table.
  EXPECT_EQ(mem.read_u16(ce::kCustomState), 1u);
  EXPECT_EQ(mem.read_u8(ce::kText), 0u);
  EXPECT_EQ(mem.read_u16(ce::kLength), 0u);
  EXPECT_EQ(mem.read_u16(kMenuSignalA), 0u);

  // The next submission is the custom code.
  set_entry("BA");
  run(kSubmit, {window, key("ER")});
  ASSERT_EQ(unscramble->count(), 1u);
  // "BA" in base 21 is 1 * 21 + 0 = 21, passed as the low word.
  EXPECT_EQ(unscramble->last().a[1], 21u);
  EXPECT_EQ(mem.read_u8(ec::kFilledCount), 1u);
  EXPECT_EQ(mem.read_u16(kMenuSignalA), 1u);
  // Still 1 from the refused text: neither word 0 nor the custom code reached the progress
  // decoder.
  EXPECT_EQ(decoder->count(), 1u);

  // An accepted progress code: its answer, the message time and the signal.
  mem.write_u16(ce::kCustomState, 0);
  mem.write_u16(kMenuSignalA, 0);
  decoder->returns(1);
  set_entry("ABCDEFGHIJ");
  run(kSubmit, {window, key("ER")});
  EXPECT_EQ(mem.read_u32(ce::kAnswer), ec::kProgressAnswer);
  // The time stored at kCodeAccepted in the set-up, not the 0.5 of a cleared message.
  EXPECT_EQ(mem.read_f32(ce::kMessageWait), 2.5f);
  EXPECT_EQ(mem.read_u16(kMenuSignalA), 1u);
  EXPECT_EQ(read_text(ce::kText), "ABCDEFGHIJ");

  // The message reset empties the element it is bound to.
  mem.write_u32(key("EN") + ui_element::kData, ce::kNoCodeText);
  EXPECT_EQ(run(kClearMessage, {window, key("EN")}), 1u);
  EXPECT_EQ(mem.read_u32(key("EN") + ui_element::kData), 0u);
  EXPECT_EQ(mem.read_f32(ce::kMessageWait), 0.5f);
}

// ---- the special words ---------------------------------------------------------------------------

TEST_F(Codes, SpecialWordsCarryOutTheirEffectOthersGoToTheProgressCodeDecoder) {
  // One location a word changes, with its value before and after; halfword chooses between a
  // 16-bit and an 8-bit access.
  struct Flag {
    uint32_t address;
    bool halfword;
    uint16_t before, after;
  };
  struct Case {
    const char* label;
    std::string typed;
    // What the decoder fake returns if it is asked, whereas want is the result expected from the
    // word matcher itself.
    uint32_t decoder_answer;
    uint32_t want;
    std::vector<Flag> flags;
    std::vector<uint32_t> bank_range;  // {start, end} when a bank starts
    size_t decoder_calls;
    int empty_word = -1;  // a special word made empty for the case
  };
  // Words match whole, so "WORD26" must not stop at "WORD2", and both "WORD" and "WORD1X" go on to
  // the decoder. Flags are flipped, not set: word 2 turns 2 into 3, and word 4 flips its two bytes
  // independently. An empty text gives 0 without asking the decoder, even though the fake would
  // accept it, unless a word in the table is itself empty.
  const Case cases[] = {
      {"word 0 asks for a custom code", "WORD0", 0, 0x80121B14, {{ce::kCustomState, true, 0, 1}}, {}, 0},
      {"word 1 flips the arena choice", "WORD1", 0, 0x80121B20, {{ms::kArenaChoiceFlag, true, 1, 0}}, {}, 0},
      {"word 2 matches only up to the terminator", "WORD2", 0, 0x80121B30, {{0x80125AB0, false, 2, 3}}, {}, 0},
      {"word 4 toggles two bytes", "WORD4", 0, 0x80121B4C,
       {{0x80125AB1, false, 0, 1}, {0x80125AB0, false, 1, 0}}, {}, 0},
      {"word 5 flips its byte", "WORD5", 0, 0x80121B60, {{0x80121CE1, false, 0, 1}}, {}, 0},
      {"word 26 unlocks a vehicle", "WORD26", 0, 0x80121BCC, {{0x80125AB5, false, 1, 0}}, {}, 0},
      {"word 32, the last", "WORD32", 0, 0x80121C2C, {{0x80125ABC, false, 0, 1}}, {}, 0},
      {"word 6 starts its bank", "WORD6", 0, 0x80121B70, {{ec::kScriptBankMode, false, 0, 2}},
       {0xB0514720, 0xB0529426}, 0},
      {"word 21 starts its bank", "WORD21", 0, 0x80121B70, {{ec::kScriptBankMode, false, 1, 2}},
       {0xB0581110, 0xB058124A}, 0},
      {"an accepted progress code", "ABCDEFGHIJ", 1, ec::kProgressAnswer, {}, {}, 1},
      {"a rejected text", "WORD1X", 0, 0, {}, {}, 1},
      {"a prefix of a word", "WORD", 0, 0, {}, {}, 1},
      {"an empty text", "", 1, 0, {}, {}, 0},
      {"an empty text matching an empty word", "", 1, 0x80121B60, {{0x80121CE1, false, 1, 0}}, {}, 0, 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    // Calls of the previous case are dropped, so the counts below belong to this case alone.
    gametest::calls().clear();
    decoder->returns(c.decoder_answer);
    // The word is emptied for this case and put back at the end of the loop, since an empty word
    // left in the table would match an empty text in a later case.
    if (c.empty_word >= 0) mem.write_u32(ec::kWordTable + 4 * c.empty_word, text(""));
    for (const Flag& f : c.flags) {
      if (f.halfword) {
        mem.write_u16(f.address, f.before);
      } else {
        mem.write_u8(f.address, static_cast<uint8_t>(f.before));
      }
    }
    const uint32_t typed = text(c.typed);
    EXPECT_EQ(run(ec::kMatchWord, {typed, window}), c.want);
    for (const Flag& f : c.flags) {
      EXPECT_EQ(f.halfword ? mem.read_u16(f.address) : mem.read_u8(f.address), f.after) << std::hex << f.address;
    }
    ASSERT_EQ(decoder->count(), c.decoder_calls);
    if (c.decoder_calls != 0) {
      // The decoder has to get the caller's own text address, not a copy.
      EXPECT_EQ(decoder->last().a[0], typed);
    }
    ASSERT_EQ(bank->count(), c.bank_range.empty() ? 0u : 1u);
    if (!c.bank_range.empty()) {
      EXPECT_EQ(bank->last().a[0], c.bank_range[0]);
      EXPECT_EQ(bank->last().a[1], c.bank_range[1]);
    }
    if (c.empty_word >= 0) mem.write_u32(ec::kWordTable + 4 * c.empty_word, text("WORD" + std::to_string(c.empty_word)));
  }
}

// ---- the custom vehicle codes ----------------------------------------------------------------------

TEST_F(Codes, AcceptedCodesAreReadInBase21WithUnknownCharactersAsDigit21) {
  // Sixteen digits of 20 make 21^16 - 1, which is more than 64 bits hold; the unsigned arithmetic
  // here keeps the low 64 bits, and the game's result has to do the same.
  uint64_t wrapped = 0;
  for (int i = 0; i < 16; ++i) wrapped = wrapped * 21 + 20;
  struct Case {
    std::string typed;
    uint64_t value;
  };
  // "?" is not in the alphabet and counts as 21, one above the highest digit: "BA?" gives 21 * 21
  // + 21 = 462.
  const Case cases[] = {{"", 0}, {"B", 1}, {"BA?", (1 * 21 + 0) * 21 + 21}, {"U", 20}, {std::string(16, 'U'), wrapped}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    run(ec::kAcceptEntryCode, {text(c.typed)});
    // The 64-bit value travels as two words, high one first.
    EXPECT_EQ(unscramble->last().a[0], static_cast<uint32_t>(c.value >> 32));
    EXPECT_EQ(unscramble->last().a[1], static_cast<uint32_t>(c.value));
  }
}

TEST_F(Codes, DecodingFillsTheTypesAndTheTableWordsOfARecord) {
  struct Case {
    uint64_t x;
    std::array<uint32_t, 5> types;
    uint32_t image, extra;
  };
  // Reading from the low end, nibbles 0 to 4 are the types, nibble 5 the image index and nibble 6
  // the extra index. 0x0ED00A95 gives types 5, 9, 10, 0, 0, then D and E for 0x10D and 0x10E. In
  // 0x07FFEDCB the nibbles B to F become 0 to 4, and image index F falls back to entry 0. In
  // 0x20A000005 bit 33 is set, outside the range 28 to 32, so the extra word is still looked up.
  const Case cases[] = {
      // Nibbles 11..15 give 0..4; table index 15 gives entry 0.
      {0x07FFEDCB, {0, 1, 2, 3, 4}, 0x100, 0x107},
      {0x0ED00A95, {5, 9, 10, 0, 0}, 0x10D, 0x10E},
      // Any of bits 28..32 set leaves the second table word at 0.
      {0x10000000, {0, 0, 0, 0, 0}, 0x100, 0},
      {0x10E000000, {0, 0, 0, 0, 0}, 0x100, 0},
      {0x20A000005, {5, 0, 0, 0, 0}, 0x100, 0x10A},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.x);
    const uint32_t r = scratch(ec::kRecordBytes);
    // A filler that no case expects as a result, so words the decoding leaves alone can be told
    // from words it sets to 0.
    for (uint32_t w = 0; w < ec::kRecordBytes; w += 4) mem.write_u32(r + w, 0xEEEEEEEE);
    run(ec::kDecodeEntryValue, {static_cast<uint32_t>(c.x >> 32), static_cast<uint32_t>(c.x), r});
    for (uint32_t i = 0; i < 5; ++i) EXPECT_EQ(mem.read_u32(r + 4 * i), c.types[i]) << i;
    EXPECT_EQ(mem.read_u32(r + 0x14), 0xEEEEEEEEu);  // not a field of the code
    EXPECT_EQ(mem.read_u32(r + ec::kImage), c.image);
    EXPECT_EQ(mem.read_u32(r + ec::kExtra), c.extra);
    EXPECT_EQ(mem.read_u32(r + 0x20), 0xEEEEEEEEu);
  }
}

// Four custom records are used as a ring: the position to write next wraps after 3, while the
// count of filled ones stops at 4.
TEST_F(Codes, TheFifthCodeOverwritesTheFirstCustomRecordAndTheCountStaysAtFour) {
  EXPECT_EQ(run(game::frontend::kPlayerSetupRecord, {0}), 0x80122384u);
  EXPECT_EQ(run(game::frontend::kPlayerSetupRecord, {1}), 0x80122384u + 36);
  EXPECT_EQ(run(game::frontend::kPlayerSetupRecord, {15}), 0x80122384u + 15 * 36);
  EXPECT_EQ(ec::kCustomRecords, 0x80122534u);

  const uint32_t typed = text("B");
  // The position is compared before a code is accepted and the count after it, so the two lists
  // are one step apart.
  const uint8_t want_next[] = {0, 1, 2, 3, 0};
  const uint8_t want_count[] = {1, 2, 3, 4, 4};
  for (int n = 0; n < 5; ++n) {
    SCOPED_TRACE(n);
    EXPECT_EQ(mem.read_u8(ec::kNextCustom), want_next[n]);
    // The low nibble becomes the record's first type, so each record carries the number of the
    // code that filled it.
    unscrambled_low = static_cast<uint32_t>(n + 1);
    run(ec::kAcceptEntryCode, {typed});
    EXPECT_EQ(mem.read_u8(ec::kFilledCount), want_count[n]);
  }
  EXPECT_EQ(mem.read_u8(ec::kNextCustom), 1u);
  // The fifth code replaced the 1 in record 12; records 13 to 15 still hold 2 to 4.
  EXPECT_EQ(mem.read_u32(record(12)), 5u);
  for (uint32_t k = 1; k < 4; ++k) EXPECT_EQ(mem.read_u32(record(12 + k)), k + 1);
  EXPECT_EQ(read_text(ec::kAlphabet).substr(0, 21), kAlphabet);  // nothing written past record 15
}

// ---- the real caller -------------------------------------------------------------------------------

TEST_F(Codes, TheMenusChoiceTwoOpensTheScreenThroughTheFrameStepAndItsKeysTypeTheEntry) {
  // The frame step runs for real here, so the hooks and services it reaches outside this scenario
  // are replaced by fakes.
  fake_hook(game::yield_until_ready_hook, "yield_until_ready_hook");
  fake_hook(game::yield_while_busy_word_hook, "yield_while_busy_word_hook");
  for (uint32_t f : {game::scene::kClearSceneLights.vram, callee::kAppendOverlayDisplayListCall, callee::kStopAllRumble,
                     callee::kLoadRomResource, callee::kLoadFont}) {
    fake(f, "front end service");
  }
  fake(game::scene::kLoadModelPackage).returns(0x100);
  const uint32_t palette = scratch(4 * kPaletteEntries);
  // The menu: the focused choice signals 2 on A, and a script element waits for a choice and
  // calls the dispatcher.
  place_window_at(mm::kMenuWindow,
                  {.elements = {{.style = ui_element::kFocused | ui_element::kSelectable,
                                 .behaviour = place_behaviour(0, {kSignalMenuChoice2})},
                                {.behaviour = scripted({call_function(kMenuSignalAValue), call_function(kDispatchMenuChoice)})}},
                   .masks = {.action0 = kA},
                   .palette = palette});
  // The option window, whose volume sliders the menus' start places: every element with a record.
  std::vector<ElementSpec> options(40);
  for (ElementSpec& e : options) e.data = scratch(16);
  place_window_at(mm::kOptionWindow, {.elements = options, .palette = palette});
  // The code-entry window: keys typing on A, and an element whose script clears the signals.
  std::vector<ElementSpec> keys;
  for (const std::string& k : {std::string("B"), std::string("C")}) {
    keys.push_back({.style = ui_element::kSelectable, .data = text(k), .behaviour = place_behaviour(0, {kType})});
  }
  // "C" has the focus, so pressing A types C and the "B" beside it stays unused.
  keys[1].style |= ui_element::kFocused;
  keys.push_back({.data = scratch(16), .behaviour = scripted({call_function(kSetElementOpaque)})});
  place_window_at(ce::kWindow, {.elements = keys, .masks = {.action0 = kA}, .palette = palette});

  // Leftovers of an earlier entry, which opening the screen has to clear.
  mem.write_u16(ce::kCustomState, 1);
  set_entry("OLD");
  mem.write_u32(kCurrentState, 2);
  // Both frame counters are written before each step. 0 frames in the state makes the step open
  // the menu, and later calls pass 1 so that it is not started again.
  auto frame = [&](uint32_t frames_in_state) {
    mem.write_u32(kFramesInState, frames_in_state);
    mem.write_u32(kFramesInMode, 5);
    run(kFrontEndFrame);
  };
  frame(0);
  ASSERT_EQ(definition(0), mm::kMenuWindow);
  // A frame with the button down and one with it up, so that a second press counts as a new one.
  auto press = [&] {
    set_pad(kA);
    frame(1);
    set_pad(0);
    frame(1);
  };
  press();
  // The menu's script needs some frames to see the signal and call the dispatcher. The limit of
  // ten turns a screen that does not open into a failed check rather than a hang.
  for (int i = 0; i < 10 && definition(1) != ce::kWindow; ++i) frame(1);
  ASSERT_EQ(definition(1), ce::kWindow);
  EXPECT_EQ(parent(1), 0);
  EXPECT_EQ(flags(0), window_flag::kOpen);  // mode 1 hides the menu
  EXPECT_EQ(mem.read_u16(ce::kCustomState), 0u);
  EXPECT_EQ(mem.read_u8(ce::kText), 0u);
  EXPECT_EQ(mem.read_u16(ce::kLength), 0u);

  // Typing is refused while the signal that opened the screen is pending, so the presses wait
  // until the window's script has cleared it.
  for (int i = 0; i < 10 && mem.read_u16(kMenuSignalA) != 0; ++i) frame(1);
  ASSERT_EQ(mem.read_u16(kMenuSignalA), 0u);
  press();
  press();
  // Two presses give two characters: neither the held nor the released frame typed an extra one.
  EXPECT_EQ(read_text(ce::kText), "CC");
  EXPECT_EQ(mem.read_u16(ce::kLength), 2u);
}

}  // namespace codes_test
}  // namespace
}  // namespace wintest
