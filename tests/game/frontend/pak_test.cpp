// The Controller Pak screens on the runtime's emulated pak in a temporary folder, with the pak
// windows placed at their game-data addresses: starting an operation, creating the game's file
// and writing the block into it, reading it back, the error screens and the identity check, the
// file list and its scrolling, the operation stack's bounds, and the real callers.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "game/boot/boot.h"
#include "game/devices/devices.h"
#include "game/frontend/controls.h"
#include "game/frontend/menus.h"
#include "game/frontend/pak_screens.h"
#include "runtime/controller_pak.h"
#include "runtime/registration.h"
#include "runtime/saves.h"
#include "tests/game/devices_support.h"
#include "tests/game/frontend/window_fixture.h"
#include "tests/support/temp_dir.h"

namespace wintest {
namespace {
namespace pak_test {

using namespace game::frontend;
namespace ps = pak_screen;
namespace op = pak_screen::op;
namespace ms = match_setup;
namespace sb = save_block;
namespace sd = screen_data;

// Button masks for press(). The tests use A to accept, Z for the third answer on the error screen
// and B to turn an offer down.
constexpr uint16_t kA = 0x8000, kB = 0x4000, kZ = 0x2000;
constexpr uint16_t kCompany = 0x3459;
constexpr uint32_t kGameCode = 0x4E564B45u;
constexpr uint8_t kCodeA = 0x1A;  // the pak's character code of 'A'

// A test first puts a pak image into port 0's file with insert(), then calls start() with an
// operation code. If a screen is needed, open_set_and_step() brings it up, press() answers it and
// a further step() carries the answer out. Results are read from three places: the operation stack
// and screen fields in emulated memory, the window slots, and the pak file on disk.
class PakScreens : public WindowTest {
 protected:
  void SetUp() override {
    WindowTest::SetUp();
    devtest::install_fake_input();
    devtest::input().ports[0] = {1, 1};  // a controller with a Controller Pak
    // The app folder has to point at the temporary folder before any pak is inserted, because
    // insert() and file_on_disk() both ask controller_pak_path(0) where the pak file lives.
    quorl::set_app_folder_path(dir.path());
    quorl::set_save_file_path("", "game");
    devtest::open_serial_interface(rdram());
    // The game's file identity, the pak's character table and the number format.
    for (uint32_t k = 0; k < 16; ++k) mem.write_u8(game::pak::kGameName + k, k < 6 ? kCodeA + k : 0);
    // Name and extension must be the same bytes that game_id() builds: codes 0x1A to 0x1F followed
    // by zeros, and a single 0x1A. If the two drift apart, the game looks for a different file
    // from the one the tests insert.
    mem.write_bytes(game::pak::kExtension, {kCodeA, 0, 0, 0});
    mem.write_u16(game::pak::kCompanyCode, kCompany);
    mem.write_u32(game::pak::kGameCode, kGameCode);
    // Codes 16 to 25 become '0' to '9', 26 to 51 become 'A' to 'Z', and 52 to 65 all become '-'.
    // The game's own name, codes 0x1A to 0x1F (26 to 31), therefore shows as "ABCDEF".
    for (uint32_t c = 16; c <= 65; ++c) {
      mem.write_u8(game::pak::kCharTable + c, static_cast<uint8_t>(c < 26 ? '0' + (c - 16) : c < 52 ? 'A' + (c - 26) : '-'));
    }
    put_text(ps::kNumberFormat, "%d");
    // The formatting tables sprintf reads for "%d" and "%s".
    put_text(0x80077AE0, "hlL");
    put_text(0x80077AE4, " +-#0");
    // Five single-bit values in the order of the five flag characters written just above, closed
    // by a zero word.
    words(0x80077AEC, {0x01, 0x02, 0x04, 0x08, 0x10, 0});
    put_text(0x80127DB0, std::string(32, ' '));
    put_text(0x80127DD4, std::string(32, '0'));
    put_text(0x80127E00, "0123456789abcdef");
    put_text(ps::kDeleteFormat, "Delete %s?");
    // The windows of screen set 1; the block's own routines are recorded.
    place_window_at(ps::kBaseWindow, {.elements = {{}}});
    place_window_at(ps::kMessageWindow, {.elements = {{}}});
    std::vector<ElementSpec> rows(5);
    place_window_at(ps::kFileListWindow, {.elements = rows});
    fill = &fake(pak_callee::kFillSaveBlock, "fillSaveBlock").does([this](uint8_t*, quorl_context*) {
      for (uint32_t k = 4; k < sb::kBytes; ++k) mem.write_u8(sb::kBlock + k, static_cast<uint8_t>(3 * k + 1));
    });
    load_fonts = &fake(callee::kLoadFont, "loadFont");
  }
  // Runs after every test of the fixture, so a pak routine that returns on some path while still
  // holding the serial interface lock fails the test that took that path.
  void TearDown() override { EXPECT_TRUE(devtest::si_lock_free(rdram())); }

  // The loop runs up to and including s.size(), so the terminating zero is written too: "%d" takes
  // three bytes at the address.
  void put_text(uint32_t a, const std::string& s) {
    for (size_t k = 0; k <= s.size(); ++k) mem.write_u8(a + static_cast<uint32_t>(k), k < s.size() ? s[k] : 0);
  }
  // Reads up to the first zero byte, or limit characters when there is none. A caller can pass a
  // limit larger than the buffer to make an overrun visible, as the delete question's test does.
  std::string text(uint32_t a, size_t limit = 64) const {
    std::string s;
    for (uint32_t k = 0; k < limit; ++k) {
      const char c = static_cast<char>(mem.read_u8(a + k));
      if (c == 0) break;
      s += c;
    }
    return s;
  }

  // ---- the pak ----------------------------------------------------------------------------------
  static quorl::PakFileId game_id() {
    quorl::PakFileId id;
    id.company = kCompany;
    id.game = kGameCode;
    // Must match the six name codes SetUp writes at kGameName; find_file() is given this identity
    // to locate the game's file.
    for (uint8_t k = 0; k < 6; ++k) id.name[k] = kCodeA + k;
    id.extension[0] = kCodeA;
    return id;
  }
  // Puts the image into port 0's pak file and lets the game find the controllers again.
  void insert(const quorl::ControllerPakImage& image) {
    const auto& b = image.bytes();
    testsupport::write_file(quorl::controller_pak_path(0), std::vector<unsigned char>(b.begin(), b.end()));
    detect();
  }
  // A formatted pak holding the game's file with `block` in it (its check word as given).
  void insert_with_file(const std::array<uint8_t, 256>& block) {
    quorl::ControllerPakImage image;
    const quorl::PakLookup file = image.allocate_file(game_id(), 256);
    // A failure here returns before insert(), so an image without a complete file never replaces
    // the pak file.
    ASSERT_EQ(file.code, quorl::kPakStoreOk);
    ASSERT_EQ(image.write_file(file.slot, 0, block.data(), 256), quorl::kPakStoreOk);
    insert(image);
  }
  // Builds a block whose first four bytes hold, high byte first, the sum of bytes 4 to 255. With
  // seed 1, byte 4 is 21 and the sum is 32606 (0x7F5E), so the block starts 00 00 7F 5E.
  static std::array<uint8_t, 256> block_with_check(uint8_t seed) {
    std::array<uint8_t, 256> b{};
    uint32_t sum = 0;
    // The inner assignment narrows to a byte before the addition, so the sum counts stored values.
    // With seed 1, byte 51 wraps from 256 to 0 and adds nothing.
    for (size_t k = 4; k < 256; ++k) sum += b[k] = static_cast<uint8_t>(seed + 5 * k);
    b[0] = static_cast<uint8_t>(sum >> 24), b[1] = static_cast<uint8_t>(sum >> 16);
    b[2] = static_cast<uint8_t>(sum >> 8), b[3] = static_cast<uint8_t>(sum);
    return b;
  }
  void detect() { run(callee::kDetectControllers); }
  // The game's file as the pak file on disk holds it; empty when it has none.
  std::vector<uint8_t> file_on_disk() const {
    // Reading the file again on each call, instead of asking the emulated memory, shows whether a
    // write or a delete really reached the pak.
    const std::vector<unsigned char> bytes = testsupport::read_file(quorl::controller_pak_path(0));
    quorl::ControllerPakImage image;
    EXPECT_TRUE(image.load_image(bytes.data(), bytes.size()));
    const quorl::PakLookup found = image.find_file(game_id());
    if (found.code != quorl::kPakStoreOk) return {};
    std::vector<uint8_t> file(image.file_state(found.slot).size);
    EXPECT_EQ(image.read_file(found.slot, 0, file.data(), static_cast<uint32_t>(file.size())), quorl::kPakStoreOk);
    return file;
  }

  // ---- the machine --------------------------------------------------------------------------------
  void start(uint32_t code, uint32_t mode = 0, uint32_t state = 2) { run(ps::kStart, {code, mode, state}); }
  // The screen set as the front end opens it, then one step from its base window.
  uint32_t open_set_and_step() {
    // Opening the set has to come first: the step is run on the base window, and it is this step
    // that brings up the screen of the operation on top of the stack.
    run(ps::kOpenPakScreenSet);
    return step();
  }
  uint32_t step() { return run(ps::kStep, {ps::kBaseWindow}); }
  // One press answered by the handler of the window on top.
  uint32_t press(uint16_t buttons, uint32_t window = ps::kFileListWindow) {
    set_pad(buttons);
    const uint32_t r = run(ps::kHandleButtons, {window});
    // Releases the button again, so that a following step() or press() does not see this press as
    // still held.
    reset_pad();
    return r;
  }
  // Read as signed because an empty stack is a negative index: 0xFFFF in memory is -1 here.
  int16_t index() const { return static_cast<int16_t>(mem.read_u16(ps::kStackIndex)); }
  // Entries from the bottom up, so the operation in progress is last. A negative index gives an
  // empty vector, and the bound of 10 keeps a bad index from reading past the eleven entries.
  std::vector<uint32_t> stack() const {
    std::vector<uint32_t> s;
    for (int n = 0; n <= index() && n <= 10; ++n) s.push_back(mem.read_u32(ps::kStack + 4 * n));
    return s;
  }
  int16_t last() const { return static_cast<int16_t>(mem.read_u16(ps::kLastResult)); }
  uint32_t screen() const { return mem.read_u32(ps::kScreen); }
  // A slot counts only while its flags are non-zero; the definition alone is not enough to call a
  // window open.
  bool window_open(uint32_t window) const {
    for (int n = 0; n < kWindowSlots; ++n) {
      if (flags(n) != 0 && definition(n) == window) return true;
    }
    return false;
  }

  testsupport::TempDir dir;
  // Both recorders are set in SetUp, after the base fixture is ready, and tests read their call
  // counts and arguments through these pointers.
  Recorder* fill = nullptr;
  Recorder* load_fonts = nullptr;
};

// ---- starting an operation ---------------------------------------------------------------------------

TEST_F(PakScreens, StartOnlyClearsTheToggleAndTheConfirmationForOtherCodesAndForASaveOnLevel16) {
  struct Case {
    uint32_t code;
    int32_t level;
  };
  // The first five codes are ignored at level 0, while code 2 is ignored here because of level 16;
  // on other levels it starts a save.
  for (const Case c : {Case{0, 0}, Case{4, 0}, Case{6, 0}, Case{11, 0}, Case{0xFFFFFFFF, 0}, Case{2, 16}}) {
    SCOPED_TRACE(testing::Message() << "code " << c.code << " level " << c.level);
    mem.write_u32(ps::kLevel, static_cast<uint32_t>(c.level));
    // Every field gets a value that differs from what start(c.code, 1, 1) passes or would leave.
    // Two fields must come back as zero and the others unchanged, which tells an ignored call from
    // one that was partly carried out.
    mem.write_u8(ps::kNoPakToggle, 1);
    mem.write_u16(ps::kConfirmed, 1);
    mem.write_u16(ps::kStackIndex, 3);
    mem.write_u32(ps::kStack, 9);
    mem.write_u32(ps::kFinishMode, 7);
    mem.write_u32(sd::kRequestedState, 5);
    mem.write_u16(ps::kPakNumber, 4);
    start(c.code, 1, 1);
    EXPECT_EQ(mem.read_u8(ps::kNoPakToggle), 0);
    EXPECT_EQ(mem.read_u16(ps::kConfirmed), 0);
    EXPECT_EQ(index(), 3);
    EXPECT_EQ(mem.read_u32(ps::kStack), 9u);
    EXPECT_EQ(mem.read_u32(ps::kFinishMode), 7u);
    EXPECT_EQ(mem.read_u32(sd::kRequestedState), 5u);
    EXPECT_EQ(mem.read_u16(ps::kPakNumber), 4);
  }
}

// The file is already on the pak, so kEnsureFile has no question to ask. Start then sets the
// follow-up mode and state itself, without going through the screen set.
TEST_F(PakScreens, AnOperationThatNeedsNoAnswerHandsOverAtOnce) {
  insert_with_file(block_with_check(1));
  struct Case {
    uint32_t mode, state;
    uint32_t requested_mode, requested_state, current_mode, current_state;
  };
  // Mode 3 with state 4 is passed on as requested, and the current pair becomes 2 and 9. Mode 2
  // only sets the requested mode to 1: the markers 0xAA, 0xBB and 0xCC must survive, so the state
  // argument 4 is not used.
  for (const Case c : {Case{3, 4, 3, 4, 2, 9}, Case{2, 4, 1, 0xAA, 0xBB, 0xCC}}) {
    SCOPED_TRACE(c.mode);
    mem.write_u32(sd::kRequestedState, 0xAA);
    mem.write_u32(ps::kCurrentMode, 0xBB);
    mem.write_u32(ps::kCurrentState, 0xCC);
    start(op::kEnsureFile, c.mode, c.state);
    EXPECT_EQ(mem.read_u32(sd::kRequestedMode), c.requested_mode);
    EXPECT_EQ(mem.read_u32(sd::kRequestedState), c.requested_state);
    EXPECT_EQ(mem.read_u32(ps::kCurrentMode), c.current_mode);
    EXPECT_EQ(mem.read_u32(ps::kCurrentState), c.current_state);
    // No slot may be in use, since handing over at once means no window was opened on the way.
    for (int n = 0; n < kWindowSlots; ++n) EXPECT_EQ(flags(n), 0) << n;
  }
}

// ---- creating the file and writing the block -----------------------------------------------------------

TEST_F(PakScreens, OnAFormattedPakTheFileListCreatesTheFileAndTheFreshBlockIsWrittenAtOnce) {
  // The default image is a formatted pak with no files, so the operation cannot finish by itself
  // and has to show the file list.
  insert(quorl::ControllerPakImage{});
  start(op::kEnsureFile, 0, 2);
  EXPECT_EQ(mem.read_u32(sd::kRequestedMode), 0u);
  // State 1 is the one that shows the pak screens. The state passed to start(), 2, is not
  // requested yet because an answer is still needed.
  EXPECT_EQ(mem.read_u32(sd::kRequestedState), 1u);
  EXPECT_EQ(mem.read_u8(ps::kSilent), 0);

  EXPECT_EQ(open_set_and_step(), 0u);
  EXPECT_EQ(load_fonts->count(), 2u);
  EXPECT_TRUE(window_open(ps::kBaseWindow));
  EXPECT_TRUE(window_open(ps::kFileListWindow));
  EXPECT_EQ(screen(), op::kEnsureFile);
  EXPECT_EQ(mem.read_u16(ps::kSelected), 0);
  // kWait lies on top of the operation while its screen is up, so further steps do not start the
  // operation again before a button is pressed.
  EXPECT_EQ(stack(), (std::vector<uint32_t>{op::kEnsureFile, op::kWait}));
  EXPECT_EQ(text(ps::kRowText), "empty");
  EXPECT_EQ(text(ps::kRowNumber), "1");
  EXPECT_EQ(mem.read_u32(ps::kFirstIcon), ps::kPakIcon);
  EXPECT_EQ(mem.read_u32(ps::kMessage), ps::text::kCreatePrompt);

  // This one press creates the file, has the block filled and puts kWrite where kWait was. It also
  // sets kConfirmed, since a file made a moment ago holds nothing that would need a question
  // before it is overwritten.
  EXPECT_EQ(press(kA), 1u);
  ASSERT_EQ(fill->count(), 1u);
  EXPECT_EQ(fill->last().a[3], 50u);
  // The three arguments are combined with OR, so a single comparison with zero proves that each of
  // them is zero.
  EXPECT_EQ(fill->last().a[0] | fill->last().a[1] | fill->last().a[2], 0u);
  EXPECT_EQ(stack(), (std::vector<uint32_t>{op::kEnsureFile, op::kWrite}));
  EXPECT_EQ(mem.read_u16(ps::kConfirmed), 1);

  // The write itself happens in this step, not in the press. Afterwards the stack is empty, which
  // shows as a negative index.
  EXPECT_EQ(step(), 0u);
  EXPECT_LT(index(), 0);
  EXPECT_EQ(mem.read_u16(kMenuSignalA), 1);
  EXPECT_EQ(screen(), op::kEnsureFile);  // no confirmation screen came up
  const std::vector<uint8_t> file = file_on_disk();
  ASSERT_EQ(file.size(), 256u);
  // The sum is taken from the bytes on disk, so the last check ties the stored check word to the
  // stored data and not to the copy in memory. For the pattern 3k + 1 it is 32618.
  uint32_t sum = 0;
  for (size_t k = 4; k < 256; ++k) {
    sum += file[k];
    EXPECT_EQ(file[k], static_cast<uint8_t>(3 * k + 1)) << k;
  }
  EXPECT_EQ(uint32_t{file[0]} << 24 | uint32_t{file[1]} << 16 | uint32_t{file[2]} << 8 | file[3], sum);
}

// Writing over an existing file adds a question: the step puts kConfirm and kWait above kWrite,
// and the A press removes both, so that the next step finds kWrite on top again and performs it.
TEST_F(PakScreens, ASaveOverThePresentFileIsConfirmedOnceBeforeItsWrite) {
  insert_with_file(block_with_check(1));
  start(op::kWrite, 0, 2);
  EXPECT_EQ(mem.read_u32(sd::kRequestedState), 1u);
  EXPECT_EQ(open_set_and_step(), 0u);
  EXPECT_EQ(screen(), op::kConfirm);
  EXPECT_TRUE(window_open(ps::kMessageWindow));
  EXPECT_EQ(stack(), (std::vector<uint32_t>{op::kWrite, op::kConfirm, op::kWait}));
  // Byte 4 still has its old value 21, so nothing has been written while the question is open.
  EXPECT_EQ(file_on_disk()[4], block_with_check(1)[4]);

  // The block is changed only after the question has come up. Finding the new bytes on disk, for
  // example 0x5E at byte 4, shows that the write takes the block as it stands after the answer.
  for (uint32_t k = 4; k < sb::kBytes; ++k) mem.write_u8(sb::kBlock + k, static_cast<uint8_t>(k ^ 0x5A));
  EXPECT_EQ(press(kA, ps::kMessageWindow), 1u);
  EXPECT_EQ(stack(), (std::vector<uint32_t>{op::kWrite}));
  EXPECT_EQ(step(), 0u);
  EXPECT_LT(index(), 0);
  EXPECT_EQ(screen(), op::kConfirm);
  const std::vector<uint8_t> file = file_on_disk();
  ASSERT_EQ(file.size(), 256u);
  for (size_t k = 4; k < 256; ++k) EXPECT_EQ(file[k], static_cast<uint8_t>(k ^ 0x5A)) << k;
}

// ---- reading the block back -------------------------------------------------------------------------------

TEST_F(PakScreens, ALoadAppliesTheBlockAndShowsItsScreenInPlaceOfTheOperation) {
  std::array<uint8_t, 256> block = block_with_check(0);
  // The level is stored one lower than the menu holds it: 2 in the block becomes 3 in
  // kOptionLevel. The effects and music levels come back unchanged.
  block[sb::kOptionLevel] = 2;
  block[sb::kEffects] = 40;
  block[sb::kMusic] = 17;
  block[sb::kProgress] = 0;
  // The check word has to be worked out again after the four edits above; with the old sum the
  // load would end in a checksum error and apply nothing.
  uint32_t sum = 0;
  for (size_t k = 4; k < 256; ++k) sum += block[k];
  for (int k = 0; k < 4; ++k) block[k] = static_cast<uint8_t>(sum >> (24 - 8 * k));
  insert_with_file(block);
  // The option window whose level, sliders and switches show the block's options.
  std::vector<ElementSpec> options(48);
  // Elements 27 and 31 are given data memory of their own before the window is placed, for the
  // bars that applying the block updates.
  for (int bar : {27, 31}) options[bar].data = scratch(16);
  place_window_at(main_menu::kOptionWindow, {.elements = options});
  // The control panels the block's configurations go to: rows of labels and icons.
  for (uint32_t panel : controls::kPanels) {
    std::vector<ElementSpec> elements(26);
    for (int n = 6; n < 26; ++n) elements[n].kind = n % 2 == 0 ? element_kind::kText : element_kind::kImage;
    place_window_at(panel, {.elements = elements});
  }
  // Starts from a level other than the expected 3, so the check below can only pass if the load
  // has set it.
  mem.write_u32(ms::kOptionLevel, 1);

  // Start reads and applies the block at once, before any window is open. Only the message that it
  // was loaded is left for the screen set, which is why kReadDone has already replaced kRead on
  // the stack.
  start(op::kRead, 0, 2);
  EXPECT_EQ(mem.read_u32(ms::kOptionLevel), 3u);
  EXPECT_EQ(mem.read_u8(ms::kEffectsLevel), 40);
  EXPECT_EQ(mem.read_u8(ms::kMusicLevel), 17);
  EXPECT_EQ(mem.read_bytes(sb::kBlock, 256), std::vector<uint8_t>(block.begin(), block.end()));
  EXPECT_EQ(stack(), (std::vector<uint32_t>{op::kReadDone}));
  EXPECT_EQ(mem.read_u32(sd::kRequestedState), 1u);  // the screen of the read block is still to come

  EXPECT_EQ(open_set_and_step(), 0u);
  EXPECT_EQ(screen(), op::kReadDone);
  EXPECT_EQ(mem.read_u32(ps::kMessage), ps::text::kLoaded);
  EXPECT_EQ(mem.read_u32(ps::kFirstIcon), 0u);
  // Unlike the questions, this screen puts no kWait on the stack; the A press removes kReadDone
  // and leaves the stack empty.
  EXPECT_EQ(stack(), (std::vector<uint32_t>{op::kReadDone}));
  EXPECT_EQ(press(kA, ps::kMessageWindow), 1u);
  EXPECT_LT(index(), 0);
}

TEST_F(PakScreens, AFailedLoadShowsItsErrorAndAppliesNothing) {
  struct Case {
    const char* what;
    bool file;
    int16_t result;
    uint32_t message;
  };
  // Both cases end on the error screen, but with different results and messages: a file whose
  // check word does not fit its data, and a formatted pak without the file.
  for (const Case c : {Case{"checksum byte changed on disk", true, game::pak::kChecksumMismatch, ps::text::kGeneralError},
                       Case{"no file", false, ps::kFileMissing, ps::text::kNoFile}}) {
    SCOPED_TRACE(c.what);
    std::array<uint8_t, 256> block = block_with_check(9);
    // Changes the check word and leaves the data alone. With seed 9 the sum is 0x7F3E, so byte 2
    // goes from 0x7F to 0x7B and the stored word no longer matches.
    block[2] ^= 0x04;
    if (c.file) {
      insert_with_file(block);
    } else {
      insert(quorl::ControllerPakImage{});
    }
    // Replacing the apply routine lets the test count its calls: a failed read must not reach it
    // even once, and the option level set below must stay 1.
    Recorder& apply = fake(pak_callee::kApplySaveBlock, "applySaveBlock");
    mem.write_u32(ms::kOptionLevel, 1);
    start(op::kRead, 0, 2);
    EXPECT_EQ(mem.read_u32(sd::kRequestedState), 1u);
    EXPECT_EQ(open_set_and_step(), 0u);
    EXPECT_EQ(last(), c.result);
    EXPECT_EQ(screen(), op::kError);
    EXPECT_EQ(static_cast<int16_t>(mem.read_u16(ps::kScreenResult)), c.result);
    EXPECT_EQ(mem.read_u32(ps::kMessage), c.message);
    EXPECT_EQ(mem.read_u32(ps::kFirstAnswer), ps::text::kErrorAnswer);
    EXPECT_EQ(mem.read_u32(ps::kSecondAnswer), ps::text::kCancel);
    // kRead stays under kWait, so the failed operation is still on the stack while the error
    // screen waits for its answer.
    EXPECT_EQ(stack(), (std::vector<uint32_t>{op::kRead, op::kWait}));
    EXPECT_EQ(apply.count(), 0u);
    EXPECT_EQ(mem.read_u32(ms::kOptionLevel), 1u);
    // Closes the windows of this case, so that window checks and slots start fresh in the next
    // one.
    run(kResetWindows);
  }
}

// ---- a damaged pak -----------------------------------------------------------------------------------------

TEST_F(PakScreens, TheIdentityCheckOfADamagedPakLeadsToTheRepairedOrTheBeyondRepairScreen) {
  for (const bool intact : {true, false}) {
    SCOPED_TRACE(intact ? "intact ID block" : "damaged ID block");
    quorl::ControllerPakImage image;
    if (!intact) {
      std::array<uint8_t, quorl::kPakSize> bytes = image.bytes();
      // Flips one byte inside the ID block. The image still loads, because load_image() accepts
      // it, but id_block_intact() turns false, which is the condition the second round needs.
      bytes[0x21] ^= 0xFF;
      ASSERT_TRUE(image.load_image(bytes.data(), bytes.size()));
      ASSERT_FALSE(image.id_block_intact());
    }
    insert(image);
    // The file state is forced to kNeedsIdCheck for both images, so each reaches the check screen;
    // from there on, only the real condition of the ID block decides the outcome.
    Recorder& state = fake(pak_callee::kFileState, "pakFileState").returns(ps::kNeedsIdCheck);
    // Taken before the start so that the later check measures only this round's calls: start and
    // the first step together must ask for the file state exactly once.
    const size_t scans = state.count();
    start(op::kEnsureFile, 0, 2);
    EXPECT_EQ(open_set_and_step(), 0u);
    EXPECT_EQ(state.count(), scans + 1);
    EXPECT_EQ(screen(), op::kError);
    EXPECT_EQ(mem.read_u32(ps::kMessage), ps::text::kCheckPak);
    EXPECT_EQ(mem.read_u32(ps::kThirdAnswer), ps::text::kCheckAnswer);
    EXPECT_EQ(mem.read_u32(ps::kSecondIcon), ps::kZIcon);
    EXPECT_EQ(mem.read_u32(ps::kSecondAnswer), ps::text::kErrorAnswerForFileCheck);
    // Z picks the third answer and runs the check straight away, leaving its result in
    // kLastResult. The next step then turns that result into the repaired or the beyond-repair
    // screen.
    EXPECT_EQ(press(kZ, ps::kMessageWindow), 1u);
    EXPECT_EQ(last(), intact ? 0 : ps::kCannotRepair);
    EXPECT_EQ(step(), 0u);
    EXPECT_EQ(screen(), intact ? op::kRepaired : op::kBeyondRepair);
    EXPECT_EQ(mem.read_u32(ps::kMessage), intact ? ps::text::kRepaired : ps::text::kBeyondRepair);
    EXPECT_EQ(mem.read_u16(ps::kPakNumber), 1);  // the controllers were found again
    run(kResetWindows);
  }
}

// ---- making room: the no-room screen and the delete ----------------------------------------------------

TEST_F(PakScreens, TheNoRoomScreenLeadsToDeletingTheSelectedFile) {
  insert_with_file(block_with_check(2));
  // The operation is started directly, so the pak need not be full. It holds one file of 256
  // bytes, which is one page in the list.
  start(op::kNoRoom, 0, 2);
  EXPECT_EQ(mem.read_u32(sd::kRequestedState), 1u);
  EXPECT_EQ(open_set_and_step(), 0u);
  EXPECT_EQ(screen(), op::kNoRoom);
  EXPECT_EQ(mem.read_u32(ps::kMessage), ps::text::kMakeRoom);  // free pages and free entries left
  EXPECT_EQ(text(ps::kRowText), "ABCDEF.A");
  EXPECT_EQ(mem.read_u16(ps::kRowPages), 1);

  EXPECT_EQ(press(kA), 1u);
  // The delete is placed above kNoRoom instead of replacing it, so the no-room screen comes back
  // once the delete is done.
  EXPECT_EQ(stack(), (std::vector<uint32_t>{op::kNoRoom, op::kDelete}));
  EXPECT_EQ(step(), 0u);
  EXPECT_EQ(screen(), op::kDelete);
  EXPECT_EQ(text(ps::kDeleteQuestion), "Delete ABCDEF.A?");
  EXPECT_EQ(mem.read_u32(ps::kMessage), ps::kDeleteQuestion);
  EXPECT_EQ(stack(), (std::vector<uint32_t>{op::kNoRoom, op::kDelete, op::kWait}));

  // The second A deletes the file and clears kScanned. The directory in memory is then out of
  // date, and the next step reads it again, which is why the first row changes to "empty".
  EXPECT_EQ(press(kA), 1u);
  EXPECT_TRUE(file_on_disk().empty());
  EXPECT_EQ(mem.read_u16(ps::kScanned), 0);
  EXPECT_EQ(stack(), (std::vector<uint32_t>{op::kNoRoom}));
  // Back on the no-room screen, any other button gives up.
  EXPECT_EQ(step(), 0u);
  EXPECT_EQ(screen(), op::kNoRoom);
  EXPECT_EQ(text(ps::kRowText), "empty");
  EXPECT_EQ(press(kB), 1u);
  EXPECT_LT(index(), 0);
}

// ---- the file list ---------------------------------------------------------------------------------------

class PakList : public PakScreens {
 protected:
  void SetUp() override {
    PakScreens::SetUp();
    // Has to follow the base SetUp. With kScanned set, the list is filled from the entries written
    // here and not from a pak, and entries 2, 13 and 14 are the only ones in use.
    mem.write_u16(ps::kScanned, 1);  // the directory below stands as scanned
    entry(13, {kCodeA, kCodeA + 1, kCodeA + 2}, {}, 0x300);
    entry(14, {kCodeA + 1, kCodeA}, {kCodeA}, 0x1000);
    entry(2, {kCodeA}, {kCodeA + 3, kCodeA + 4}, 0x100);
  }
  // Writes one directory entry. Name and extension are filled up with zeros to 16 and 4 bytes, and
  // n + 1 keeps the game code from being zero for entry 0.
  void entry(uint32_t n, std::vector<uint8_t> name, std::vector<uint8_t> extension, uint32_t size) {
    const uint32_t e = ps::kDirectory + ps::kEntryBytes * n;
    mem.write_u32(e + ps::kEntrySize, size);
    mem.write_u32(e + ps::kEntryGameCode, 0x11111111u * (n + 1));
    mem.write_u16(e + ps::kEntryCompany, static_cast<uint16_t>(n));
    name.resize(16);
    extension.resize(4);
    mem.write_bytes(e + ps::kEntryName, name);
    mem.write_bytes(e + ps::kEntryExtension, extension);
  }
  std::string row(uint32_t r) const { return text(ps::kRowText + ps::kRowBytes * r); }
  std::string number(uint32_t r) const { return text(ps::kRowNumber + ps::kRowBytes * r, 4); }
  // The row kinds lie in the window's elements and so are ui_element::kBytes apart, unlike the row
  // texts, which are kRowBytes apart, and the page counts, which are two bytes each.
  uint8_t kind(uint32_t r) const { return mem.read_u8(ps::kRowKind + ui_element::kBytes * r); }
  uint16_t pages(uint32_t r) const { return mem.read_u16(ps::kRowPages + 2 * r); }
};

TEST_F(PakList, RowsPastTheLastEntryAreHiddenAndNamesWithoutExtensionHaveNoDot) {
  // Leaves an old number in the fourth row, so the empty text expected there proves that the fill
  // clears hidden rows.
  put_text(ps::kRowNumber + 3 * ps::kRowBytes, "99");
  // Starting at entry 13, the rows show entries 13, 14 and 15 under the numbers 14 to 16, and the
  // fourth would be past the last of 16 entries. Entry 15 is unused but exists, so it is shown as
  // "empty" with 0 pages. Sizes 0x300 and 0x1000 give 3 and 16 pages.
  EXPECT_EQ(run(ps::kFillFileList, {13}), 0u);
  EXPECT_EQ((std::vector<std::string>{number(0), number(1), number(2), number(3)}),
            (std::vector<std::string>{"14", "15", "16", ""}));
  EXPECT_EQ((std::vector<std::string>{row(0), row(1), row(2)}), (std::vector<std::string>{"ABC", "BA.A", "empty"}));
  EXPECT_EQ((std::vector<uint8_t>{kind(0), kind(1), kind(2), kind(3)}),
            (std::vector<uint8_t>{ps::kRowShown, ps::kRowShown, ps::kRowShown, ps::kRowHidden}));
  EXPECT_EQ((std::vector<uint16_t>{pages(0), pages(1), pages(2)}), (std::vector<uint16_t>{3, 16, 0}));
  EXPECT_EQ(run(ps::kFillFileList, {0}), 0u);
  EXPECT_EQ(row(2), "A.DE");
}

TEST_F(PakList, ScrollingStaysWithinTheDirectoryAndOnlyActsOnTheFileList) {
  struct Case {
    const char* what;
    uint32_t window, screen, scroll;
    uint16_t selected, after;
  };
  const uint32_t other = place_window({});
  // Selection runs from 0 to 15 and stops at both ends. The last two cases must change nothing:
  // the list is also on show during the delete question, where the selected file must not move,
  // and the scroll routines may be called for other windows.
  for (const Case& c : {Case{"up from 0", ps::kFileListWindow, op::kEnsureFile, ps::kScrollUp, 0, 0},
                        Case{"up from 5", ps::kFileListWindow, op::kNoRoom, ps::kScrollUp, 5, 4},
                        Case{"down from 13", ps::kFileListWindow, op::kEnsureFile, ps::kScrollDown, 13, 14},
                        Case{"down from 15", ps::kFileListWindow, op::kEnsureFile, ps::kScrollDown, 15, 15},
                        Case{"on the delete question", ps::kFileListWindow, op::kDelete, ps::kScrollDown, 5, 5},
                        Case{"another window", other, op::kEnsureFile, ps::kScrollUp, 5, 5}}) {
    SCOPED_TRACE(c.what);
    mem.write_u32(ps::kScreen, c.screen);
    mem.write_u16(ps::kSelected, c.selected);
    // A marker in the first row's number tells whether the list was filled again. At the ends it
    // still is: up from 0 gives "1" and down from 15 gives "16".
    put_text(ps::kRowNumber, "-");
    run(c.scroll, {c.window});
    EXPECT_EQ(mem.read_u16(ps::kSelected), c.after);
    const bool acted = c.window == ps::kFileListWindow && c.screen != op::kDelete;
    EXPECT_EQ(number(0), acted ? std::to_string(c.after + 1) : "-");
  }
}

TEST_F(PakList, TheDeleteQuestionStaysWithinItsSixtyFourBytes) {
  // The longest possible name: 16 times 'Z', a dot and four times 'A', 21 characters in all.
  entry(0, std::vector<uint8_t>(16, kCodeA + 25), {kCodeA, kCodeA, kCodeA, kCodeA}, 0x100);
  EXPECT_EQ(run(ps::kFillFileList, {0}), 0u);
  ASSERT_EQ(row(0).size(), 21u);
  // With the 21-character name, this text would come to 85 characters. The buffer has room for 63
  // and the terminating zero, so the question must end after " fro".
  put_text(ps::kDeleteFormat, "Do you really want to delete the file %s from this Controller Pak?");
  // A marker in the first word of the save block, which must still be there after the question has
  // been formatted.
  mem.write_u32(sb::kBlock, 0xA5A5A5A5);
  EXPECT_EQ(run(ps::kOpenScreen, {op::kDelete, 0, ps::kBaseWindow}), 0u);
  const std::string question = text(ps::kDeleteQuestion, 80);
  EXPECT_EQ(question, std::string("Do you really want to delete the file ZZZZZZZZZZZZZZZZ.AAAA from this").substr(0, 63));
  EXPECT_EQ(mem.read_u32(sb::kBlock), 0xA5A5A5A5u);
  EXPECT_TRUE(window_open(ps::kFileListWindow));
}

// ---- the stack's bounds ----------------------------------------------------------------------------------

TEST_F(PakScreens, PushesStopAtEntryTenAndNoAnswerWritesBelowTheStack) {
  mem.write_u32(ps::kRowText, 0x5A5A5A5A);  // the word after entry 10
  // With index 9, the first push fills entry 10, at byte offset 40, and the second has no entry
  // left. It must be dropped without moving the index, replacing entry 10 or touching the word
  // behind it.
  mem.write_u16(ps::kStackIndex, 9);
  run(ps::kPush, {4});
  EXPECT_EQ(index(), 10);
  EXPECT_EQ(mem.read_u32(ps::kStack + 40), 4u);
  run(ps::kPush, {5});
  EXPECT_EQ(index(), 10);
  EXPECT_EQ(mem.read_u32(ps::kStack + 40), 4u);
  EXPECT_EQ(mem.read_u32(ps::kRowText), 0x5A5A5A5Au);
  // Pop and abort both return the new index: 9 after one entry is removed from 10, and -1 once
  // everything is dropped.
  EXPECT_EQ(static_cast<int32_t>(run(ps::kPop)), 9);
  EXPECT_EQ(static_cast<int32_t>(run(ps::kAbort)), -1);
  EXPECT_EQ(index(), -1);

  // Answers that replace the top, on a stack already popped below its first entry.
  insert(quorl::ControllerPakImage{});
  struct Case {
    uint32_t screen;
    uint16_t result;
    uint16_t button;
  };
  for (const Case c : {Case{op::kError, ps::kNeedsIdCheck, kZ}, Case{op::kError, ps::kCannotRepair, kZ},
                       Case{op::kNoRoom, 0, kA}}) {
    // At index -1 or -2, replacing the top entry would write below the stack. The press must still
    // be answered with 1, while the index and both marked words stay as they are.
    for (const int16_t at : {-1, -2}) {
      SCOPED_TRACE(testing::Message() << "screen " << c.screen << " index " << at);
      mem.write_u32(ps::kFinishState, 0x11111111);
      mem.write_u32(ps::kStack - 4, 0x22222222);
      mem.write_u16(ps::kPakNumber, 1);
      mem.write_u32(ps::kScreen, c.screen);
      mem.write_u16(ps::kScreenResult, c.result);
      mem.write_u16(ps::kStackIndex, static_cast<uint16_t>(at));
      EXPECT_EQ(press(c.button, ps::kMessageWindow), 1u);
      EXPECT_EQ(index(), at);
      EXPECT_EQ(mem.read_u32(ps::kFinishState), 0x11111111u);
      EXPECT_EQ(mem.read_u32(ps::kStack - 4), 0x22222222u);
    }
  }
}

// ---- the real callers -------------------------------------------------------------------------------------

TEST_F(PakScreens, TheTitleAndTheMenuStartTheirOperations) {
  insert(quorl::ControllerPakImage{});
  // The title's check of the Controller Pak: the file is missing, so the file list is to come.
  run(0x800CDB20);
  EXPECT_EQ(stack(), (std::vector<uint32_t>{op::kEnsureFile}));
  EXPECT_EQ(mem.read_u32(sd::kRequestedMode), 0u);
  EXPECT_EQ(mem.read_u32(sd::kRequestedState), 1u);
  EXPECT_EQ(mem.read_u32(ps::kFinishState), 2u);

  // The menu's choice 3 loads the block: without the file the error screen is to come.
  const uint32_t menu = place_window_at(main_menu::kMenuWindow, {.elements = {{}}});
  // The menu has to be open and updated before its choice is dispatched.
  open(menu);
  update();
  mem.write_u16(kMenuSignalA, 3);
  // The title's check above left 1 here, so it is cleared to make sure the final check sees the
  // request made by the menu's load.
  words(sd::kRequestedState, {0});
  run(kDispatchMenuChoice, {menu});
  EXPECT_EQ(mem.read_u32(ps::kStack), op::kRead);
  EXPECT_EQ(last(), ps::kFileMissing);
  EXPECT_EQ(mem.read_u32(sd::kRequestedState), 1u);
}

TEST_F(PakScreens, TheFrontEndFrameOfState1OpensTheBaseWindowWithItsRecordsUnloaded) {
  fake_hook(game::yield_until_ready_hook, "yield_until_ready_hook");
  fake_hook(game::yield_while_busy_word_hook, "yield_while_busy_word_hook");
  fake(callee::kAppendOverlayDisplayListCall, "appendOverlayDisplayListCall");
  fake(callee::kRequestControllerPoll, "requestControllerPoll");
  fake(callee::kGameArenaReset, "gameArenaReset");
  fake(game::scene::kClearSceneLights.vram, "clearSceneLights");
  fake(callee::kGameArenaAlloc, "gameArenaAlloc").returns({0x80300000, 0x80310000, 0x80320000, 0x80321000});
  mem.write_u64(kClockRate, 46875000);
  K(kFrontEndClockFactor, 60.0f);
  K(kFrontEndClockDivisor, 1e6f);
  // Marks the records as loaded beforehand; only then does a zero after the frame show that
  // opening the screen set reset them.
  for (uint32_t record : ps::kImages) mem.write_u32(record + sd::kAssetLoaded, 1);
  for (uint32_t record : sd::kFontImage) mem.write_u32(record + sd::kAssetLoaded, 1);
  mem.write_u32(kCurrentState, 1);
  // Zero frames in state 1 makes this the state's first frame, the one in which its screen set is
  // opened.
  mem.write_u32(kFramesInState, 0);
  run(kFrontEndFrame);
  for (uint32_t record : ps::kImages) EXPECT_EQ(mem.read_u32(record + sd::kAssetLoaded), 0u) << std::hex << record;
  const std::vector<gametest::Seen> fonts = load_fonts->calls();
  ASSERT_EQ(fonts.size(), 2u);
  // Only fonts 0 and 1 belong to this screen set. Each is loaded into the slot of its own number,
  // and the record of font 2 must keep its mark.
  for (uint32_t n = 0; n < 2; ++n) {
    EXPECT_EQ((std::vector<uint32_t>(fonts[n].a, fonts[n].a + 4)),
              (std::vector<uint32_t>{sd::kFontStart[n], sd::kFontEnd[n], sd::kFontImage[n], n}));
    EXPECT_EQ(mem.read_u32(sd::kFontImage[n] + sd::kAssetLoaded), 0u);
  }
  EXPECT_EQ(mem.read_u32(sd::kFontImage[2] + sd::kAssetLoaded), 1u);
  EXPECT_TRUE(window_open(ps::kBaseWindow));
  EXPECT_EQ(parent(0), -1);
}

}  // namespace pak_test
}  // namespace
}  // namespace wintest
