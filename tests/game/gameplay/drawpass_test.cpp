// The gameplay draw pass with recording stubs of the queues, cameras and world: the call order,
// the view matrices each flush receives, the early end on a full list; and the overlay list words
// per view count.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <vector>

#include "game/gameplay/clock.h"
#include "game/gameplay/drawpass.h"
#include "game/gameplay/rules.h"
#include "game/gameplay/services.h"
#include "tests/game/gameplay/fixture.h"

namespace {
namespace drawpass_test {

using namespace gptest;

// Entry points that the tests call by address. kDrawProcesses is the exception here: it is
// replaced by a recorder, so the pass runs without a process manager behind it.
constexpr uint32_t kDrawGameFrame = 0x8009B0F0, kDrawOverlays = 0x800998E8, kResetOverlays = 0x80099854,
                   kSetOverlay = 0x800998A8, kDrawProcesses = 0x800A1FDC;
// Stack pointer inside the draw pass, whose frame is 456 bytes below the caller's. The three
// arrays handed to the flushes live in that frame, so their addresses are fixed offsets from it; a
// change of frame size or layout must be followed here.
constexpr uint32_t kFrameSp = kStackTop - 456;
constexpr uint32_t kEntries = kFrameSp + 0x10, kHalfwords = kFrameSp + 0x168, kWords = kFrameSp + 0x178;
constexpr uint32_t kScratch = 0x80300000;

// Player records are 592 bytes apart, one per view. Within a record the tests use two 4x4 matrices
// at 0xC0 and 0x124, a halfword at 0x120 and a word at 0x118.
uint32_t player(int v) { return game::kPlayerRecords + 592 * v; }

// What a flush saw: its name, layer and the 68-byte entries of every view.
struct Flush {
  std::string name;
  uint32_t layer;
  std::vector<std::vector<uint32_t>> entries;
  std::vector<uint16_t> halfwords;
  std::vector<uint32_t> words;
};

// Runs the draw pass with its callees faked. The flush fakes snapshot their arguments into
// `flushes` and answer from `results`, so a test scripts the return values before the call and
// inspects the snapshots after it.
class DrawPass : public GameplayTest {
 protected:
  void SetUp() override {
    GameplayTest::SetUp();
    flushes.clear();
    results.clear();
    for (auto [vram, name] : {std::pair{game::kResetFrameDrawQueues, "resetFrameDrawQueues"},
                              std::pair{game::kUpdateViewCameras, "updateViewCameras"},
                              std::pair{game::kDrawWorldForViews, "drawWorldForViews"},
                              std::pair{kDrawProcesses, "drawProcesses"}}) {
      install_fake(vram, name);
    }
    // Both queues share one fake body, told apart by the captured name. The arrays are copied
    // during the call because they sit in the pass's own stack frame and are rewritten between
    // flushes; reading them after the pass would show only the last contents.
    for (auto [vram, name] : {std::pair{game::kFlushModelDrawQueue, "flushModelDrawQueue"},
                              std::pair{game::kFlushInstancedDrawQueue, "flushInstancedDrawQueue"}}) {
      install_fake(vram, name, [this, n = std::string(name)](uint8_t* rdram, quorl_context* ctx) {
        Flush f{n, reg(ctx, quorl::r_a0), {}, {}, {}};
        // The words come in a2 and the halfwords in a3, the reverse of their order on the stack.
        const uint32_t e = reg(ctx, quorl::r_a1), w = reg(ctx, quorl::r_a2), h = reg(ctx, quorl::r_a3);
        EXPECT_EQ(e, kEntries);
        EXPECT_EQ(w, kWords);
        EXPECT_EQ(h, kHalfwords);
        // Only the active views are copied. Each entry is 17 words: sixteen matrix elements and
        // the cache word behind them.
        for (int v = 0; v < views; ++v) {
          std::vector<uint32_t> words(17);
          for (int k = 0; k < 17; ++k) words[k] = quorl::read_u32(rdram, quorl::sign_extend32(e + 68 * v + 4 * k));
          f.entries.push_back(words);
          f.halfwords.push_back(quorl::read_u16(rdram, quorl::sign_extend32(h + 2 * v)));
          f.words.push_back(quorl::read_u32(rdram, quorl::sign_extend32(w + 4 * v)));
        }
        flushes.push_back(f);
        const size_t i = flushes.size() - 1;
        // The n-th flush returns the n-th scripted result. Past the end of the list the answer is
        // 0, which lets the pass go on, so a test lists only the results up to the one it cares
        // about.
        quorl::set_gpr_s32(ctx, quorl::r_v0, i < results.size() ? results[i] : 0);
      });
    }
    // Two views with distinct camera matrices and camera words; stale bytes on the stack.
    mem.write_u8(game::kViewCount, views);
    // All four records are filled although two views are active, and each view gets different
    // values, so a matrix taken from the wrong player shows up. The first element of the first
    // matrix is 0.5 for view 0 and 1.5 for view 1; that of the second matrix is 0 and -1.25.
    for (int v = 0; v < 4; ++v) {
      for (int k = 0; k < 16; ++k) {
        mem.write_f32(player(v) + 0xC0 + 4 * k, 0.5f * static_cast<float>(k + 1) + static_cast<float>(v));
        mem.write_f32(player(v) + 0x124 + 4 * k, static_cast<float>(k % 5) - 1.25f * static_cast<float>(v));
      }
      mem.write_u16(player(v) + 0x120, static_cast<uint16_t>(0x1110 + v));
      mem.write_u32(player(v) + 0x118, 0x80400000 + 0x100 * v);
    }
    // Stale bytes make a missing write visible: a cache word the pass fails to clear would read
    // 0xCCCCCCCC instead of 0.
    for (uint32_t a = kFrameSp; a < kStackTop; a += 4) mem.write_u32(a, 0xCCCCCCCC);
    // Any kind other than 10 would do here; 10 selects the script camera for view 0.
    mem.write_u32(game::kSetupKind, 1);
  }

  // The product of a view's two camera matrices through the game's multiplyMatrices, and the
  // second matrix alone, each followed by a cache word of 0.
  std::vector<uint32_t> product(int v) {
    // Using the game's own routine gives the same rounding as the pass, so the elements can be
    // compared bit for bit. The result goes to scratch memory away from the records and the stack.
    call(game::kMultiplyMatrices, {player(v) + 0xC0, player(v) + 0x124, kScratch});
    std::vector<uint32_t> out;
    for (int k = 0; k < 16; ++k) out.push_back(mem.read_u32(kScratch + 4 * k));
    out.push_back(0);
    return out;
  }
  std::vector<uint32_t> second(int v) {
    std::vector<uint32_t> out;
    for (int k = 0; k < 16; ++k) out.push_back(mem.read_u32(player(v) + 0x124 + 4 * k));
    out.push_back(0);
    return out;
  }

  int views = 2;
  std::vector<Flush> flushes;
  std::vector<uint32_t> results;  // v0 of the flushes in call order (0 after the list)
};

// The first five flushes must receive the product of the two camera matrices, the last two the
// second matrix alone. The matrices are therefore rebuilt once, between the fifth flush and the
// instanced queue.
TEST_F(DrawPass, FlushesLayersInOrderWithEachViewsMatrices) {
  call(kDrawGameFrame);
  EXPECT_EQ(names(), (std::vector<std::string>{"resetFrameDrawQueues", "updateViewCameras", "drawWorldForViews",
                                                "drawProcesses", "flushModelDrawQueue", "flushModelDrawQueue",
                                                "flushModelDrawQueue", "flushModelDrawQueue", "flushModelDrawQueue",
                                                "flushInstancedDrawQueue", "flushModelDrawQueue"}));
  ASSERT_EQ(flushes.size(), 7u);
  // Layer 0 appears twice: index 2 is the model queue's and index 5 the instanced queue's.
  const uint32_t layers[] = {4, 5, 0, 2, 1, 0, 3};
  for (size_t i = 0; i < 7; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(flushes[i].layer, layers[i]);
    for (int v = 0; v < views; ++v) {
      EXPECT_EQ(flushes[i].entries[v], i < 5 ? product(v) : second(v)) << "view " << v;
      EXPECT_EQ(flushes[i].halfwords[v], 0x1110 + v);
      EXPECT_EQ(flushes[i].words[v], 0x80400000u + 0x100 * v);
    }
  }
}

// The sign of v0 decides: a negative result stops the pass after that flush, while zero and
// positive results continue.
TEST_F(DrawPass, ANegativeFlushEndsThePass) {
  struct Case {
    std::vector<uint32_t> results;
    size_t flushes;
  };
  // The second number is how many flushes are reached. 0x80000000 as the third result is the most
  // negative value and gives 3; 0x7FFFFFFF is the largest positive one and does not stop the pass.
  // In the last row the negative result comes from the seventh flush, where nothing is left to
  // skip.
  const Case cases[] = {
      {{0xFFFFFFFF}, 1},          {{0, 0, 0x80000000}, 3},  {{0, 0, 0, 0, 0xFFFFFFFF}, 5},
      {{0, 0, 0, 0, 0, 0xFFFFFFFF}, 6},  // the instanced queue: layer 3 is skipped
      {{7, 1, 0x7FFFFFFF, 0, 2, 3, 0xFFFFFFFF}, 7},
  };
  for (const Case& c : cases) {
    flushes.clear();
    results = c.results;
    call(kDrawGameFrame);
    EXPECT_EQ(flushes.size(), c.flushes);
  }
}

// Setup kind 10 with a faked multiplyMatrices, so that any multiplication would be counted. The
// script camera fills view 0's entry, halfword and word directly through the three pointers it is
// given.
TEST_F(DrawPass, CutSceneTakesViewZeroFromTheScriptCamera) {
  mem.write_u32(game::kSetupKind, 10);
  install_fake(game::kMultiplyMatrices, "multiplyMatrices");
  install_fake(game::kGetScriptCameraView, "getScriptCameraView", [](uint8_t* rdram, quorl_context* ctx) {
    const uint32_t e = reg(ctx, quorl::r_a0);
    // Seventeen words are written, so the cache word becomes 0xB0 and the pass has to clear it
    // afterwards; with only sixteen the later check for 0 would prove less.
    for (int k = 0; k < 17; ++k) quorl::write_u32(rdram, quorl::sign_extend32(e + 4 * k), 0xA0 + k);
    quorl::write_u16(rdram, quorl::sign_extend32(reg(ctx, quorl::r_a1)), 0x0777);
    quorl::write_u32(rdram, quorl::sign_extend32(reg(ctx, quorl::r_a2)), 0x80500000);
  });
  call(kDrawGameFrame);
  const auto calls = names();
  EXPECT_EQ(std::count(calls.begin(), calls.end(), "multiplyMatrices"), 0);
  // Index 4 follows the four calls that open the pass: queue reset, cameras, world and processes.
  ASSERT_EQ(calls[4], "getScriptCameraView");
  EXPECT_EQ(seen()[4].a[0], kEntries);
  EXPECT_EQ(seen()[4].a[1], kHalfwords);
  EXPECT_EQ(seen()[4].a[2], kWords);
  ASSERT_EQ(flushes.size(), 7u);
  std::vector<uint32_t> script;
  for (int k = 0; k < 16; ++k) script.push_back(0xA0 + k);
  script.push_back(0);  // the cache word is cleared after the script camera
  EXPECT_EQ(flushes[0].entries[0], script);
  EXPECT_EQ(flushes[0].halfwords[0], 0x0777);
  EXPECT_EQ(flushes[0].words[0], 0x80500000u);
  // The instanced queue and layer 3 still get the players' matrices.
  EXPECT_EQ(flushes[5].entries[0], second(0));
  EXPECT_EQ(flushes[6].entries[1], second(1));
}

// Checks the overlay display list word by word. The 2-D set-up fake appends a recognisable command
// through the cursor, so the tests see where the set-up lands among the words written by the
// overlay code itself.
class Overlays : public GameplayTest {
 protected:
  void SetUp() override {
    GameplayTest::SetUp();
    install_fake(game::kSet2DRenderMode, "set2DRenderMode", [](uint8_t* rdram, quorl_context* ctx) {
      // A 2-D set-up call through the cursor, as the 2-D code appends one.
      const uint32_t cursor_word = reg(ctx, quorl::r_a0);
      const uint32_t cursor = quorl::read_u32(rdram, quorl::sign_extend32(cursor_word));
      quorl::write_u32(rdram, quorl::sign_extend32(cursor), 0xDE000000);
      quorl::write_u32(rdram, quorl::sign_extend32(cursor + 4), 0x2D000000 | reg(ctx, quorl::r_a1));
      quorl::write_u32(rdram, quorl::sign_extend32(cursor_word), cursor + 8);
    });
    install_fake(game::kAppendOverlayDisplayListCall, "appendOverlayDisplayListCall");
    // There are two lists of 256 bytes. Parity 1 goes with the second one, which is why `list`
    // reads from offset 256.
    mem.write_u32(game::kOverlayParity, 1);
    mem.write_u32(game::kOverlayCursor, game::kOverlayLists + 256);
    // Both lists are filled, so a word that was not written reads 0xCCCCCCCC.
    for (uint32_t a = game::kOverlayLists; a < game::kOverlayLists + 512; a += 4) mem.write_u32(a, 0xCCCCCCCC);
  }
  std::vector<uint32_t> list(size_t words) const {
    std::vector<uint32_t> out;
    for (size_t i = 0; i < words; ++i) out.push_back(mem.read_u32(game::kOverlayLists + 256 + 4 * i));
    return out;
  }
  void colour(int v, uint32_t rgba) { mem.write_u32(game::kViewOverlayColors + 4 * v, rgba); }
};

// The words are, in pairs, the segment call, the 2-D set-up, the colour, the rectangle and the
// end. View 1 of two is the lower half, 0,120 to 320,240. In quarter pixels the lower right corner
// is 0x500, 0x3C0, giving 0xF65003C0, and the upper left is 0, 0x1E0.
TEST_F(Overlays, TwoViewsWithOnlyViewOneCovered) {
  mem.write_u8(game::kViewCount, 2);
  colour(0, 0x12345600);  // a colour without alpha draws nothing
  colour(1, 0xFF000080);
  call(kDrawOverlays);
  EXPECT_EQ(list(10), (std::vector<uint32_t>{0xDE000000, 0x01000138, 0xDE000000, 0x2D000003, 0xFA000000,
                                              0xFF000080, 0xF65003C0, 0x000001E0, 0xDF000000, 0}));
  // Four commands of 8 bytes come before the end command, hence 32.
  EXPECT_EQ(mem.read_u32(game::kOverlayCursor), game::kOverlayLists + 256 + 32) << "the end is not advanced over";
  EXPECT_EQ(names(), (std::vector<std::string>{"set2DRenderMode", "appendOverlayDisplayListCall"}));
  EXPECT_EQ(seen()[0].a[0], game::kOverlayCursor);
  EXPECT_EQ(seen()[1].a[0], game::kOverlayLists + 256);
}

// Covers one view at a time, so its rectangle is always at words 6 and 7, lower right corner
// first. With three views, view 0 has the full-width top half and the other two share the bottom.
TEST_F(Overlays, RectanglesPerViewCount) {
  struct Case {
    int views, view;
    uint32_t ulx, uly, lrx, lry;
  };
  const Case cases[] = {
      {1, 0, 0, 0, 320, 240},     {2, 0, 0, 0, 320, 120},     {2, 1, 0, 120, 320, 240},
      {3, 0, 0, 0, 320, 120},     {3, 1, 0, 120, 160, 240},   {3, 2, 160, 120, 320, 240},
      {4, 0, 0, 0, 160, 120},     {4, 1, 160, 0, 320, 120},   {4, 2, 0, 120, 160, 240},
      {4, 3, 160, 120, 320, 240},
  };
  for (const Case& c : cases) {
    // SetUp runs again for each case to put the cursor back at the start of the list and refill it
    // with stale bytes.
    SetUp();
    for (int v = 0; v < 4; ++v) colour(v, 0);
    mem.write_u8(game::kViewCount, c.views);
    colour(c.view, 0x00FF00FF);
    call(kDrawOverlays);
    const auto words = list(8);
    EXPECT_EQ(words[6], 0xF6000000 | (c.lrx * 4) << 12 | (c.lry * 4)) << c.views << " views, view " << c.view;
    EXPECT_EQ(words[7], (c.ulx * 4) << 12 | (c.uly * 4));
  }

  // Every view covered: four set-ups, colours and rectangles in view order, one hook call.
  SetUp();
  mem.write_u8(game::kViewCount, 4);
  for (int v = 0; v < 4; ++v) colour(v, 0x10203000 | (v + 1));
  call(kDrawOverlays);
  // Two words for the segment call, six per view for four views, and two for the end make 28. A
  // view's colour is the fourth of its six words, so view 0's is at index 5, view 3's at 23, and
  // the end is at 26.
  const auto words = list(2 + 24 / 4 * 4 + 2);
  for (int v = 0; v < 4; ++v) EXPECT_EQ(words[2 + 6 * v + 3], 0x10203000u | (v + 1));
  EXPECT_EQ(words[26], 0xDF000000u);
  // Four set-ups and one append call.
  EXPECT_EQ(names().size(), 5u);
}

// With nothing to draw there is no end command and no append call, yet the segment call stays in
// the list and the cursor moves past its 8 bytes.
TEST_F(Overlays, NothingToCoverLeavesOnlyTheSegmentCall) {
  for (int views : {0, 1, 4, 5}) {
    SetUp();
    for (int v = 0; v < 4; ++v) colour(v, 0xFFFFFF00);
    mem.write_u8(game::kViewCount, views);
    if (views == 5) colour(0, 0xFFFFFFFF);  // other view counts draw nothing
    call(kDrawOverlays);
    EXPECT_EQ(list(3), (std::vector<uint32_t>{0xDE000000, 0x01000138, 0xCCCCCCCC})) << views;
    EXPECT_EQ(mem.read_u32(game::kOverlayCursor), game::kOverlayLists + 256 + 8);
    EXPECT_TRUE(seen().empty());
  }
}

// Each component is cut to its low byte before packing: 0x1FF becomes 0xFF and the stack argument
// 0xABCD0040 becomes alpha 0x40, which is also the return value. Reset flips the parity, returns
// the start of the list it selects and clears only the alphas, so the colours survive as
// 0x11223300.
TEST_F(Overlays, ResetAndSetColour) {
  for (int v = 0; v < 4; ++v) colour(v, 0x11223344);
  testsupport::Call set(mem, kStackTop);
  set.args({2, 0x1FF, 0x80, 0x7F}).stack_arg(0, 0xABCD0040).run_at(kSetOverlay);
  EXPECT_EQ(set.v0(), 0x40u);
  EXPECT_EQ(mem.read_u32(game::kViewOverlayColors + 8), 0xFF807F40u);

  EXPECT_EQ(run(kResetOverlays), game::kOverlayLists);
  EXPECT_EQ(mem.read_u32(game::kOverlayParity), 0u);
  EXPECT_EQ(mem.read_u32(game::kOverlayCursor), game::kOverlayLists);
  for (int v = 0; v < 4; ++v) EXPECT_EQ(mem.read_u32(game::kViewOverlayColors + 4 * v), v == 2 ? 0xFF807F00u : 0x11223300u);
  EXPECT_EQ(run(kResetOverlays), game::kOverlayLists + 256);
  EXPECT_EQ(mem.read_u32(game::kOverlayParity), 1u);
}

}  // namespace drawpass_test
}  // namespace
