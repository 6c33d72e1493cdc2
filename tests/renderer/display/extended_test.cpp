// The renderer's extension command and the extended commands, run through the built-in F3DEX2 and
// F3D tables on a CPU-only State.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "renderer/display/extended_commands.h"
#include "renderer/display/f3d_handlers.h"
#include "tests/renderer/display/list_fixture.h"

namespace {
namespace extended_test {

using namespace Vexel;
using displaytest::Command;
using displaytest::kDataAddress;
using displaytest::ListFixture;

// The value goes into the top byte of an extended command's first word and is also what the
// extension command passes on, so both sides of the tests agree on it.
constexpr uint32_t kOpcode = 0x30;  // the extended opcode the tests switch on

// The extension command of the current family with sub-command `sub` and its 28-bit argument.
Command extension(const ListFixture& f, uint32_t sub, uint32_t argument, uint32_t magic = kExtensionMagic) {
  // F3DEX2 layouts carry 0xE0 in the top byte and F3D layouts 0; the magic fills the low 24 bits.
  // The argument is masked to 28 bits so that it cannot spill into the sub-command above it:
  // sub-command 3 with 0x20000 gives a second word of 0x30020000.
  return {(f.isF3DEX2Layout() ? 0xE0000000u : 0u) | magic, (sub << 28) | (argument & 0x0fffffff)};
}
// Sub-command 1 takes the opcode as its argument, which gives a second word of 0x10000030. It has
// to run before the first extended() command of a list, since until then the opcode 0x30 is not an
// extended one.
Command enable(const ListFixture& f) { return extension(f, 1, kOpcode); }
// The index shares the word with the opcode and is not masked, so it must fit 24 bits: 0xFFFFFF
// gives 0x30FFFFFF, and a larger index would change the opcode.
Command extended(uint32_t index, uint32_t w1 = 0) { return {(kOpcode << 24) | index, w1}; }

// Runs the same sub-commands with wrong magics and then with the right one, for both command
// layouts.
TEST(ExtensionCommand, ActsOnlyWithTheMagic) {
  for (uint32_t family : {FamilyF3D, FamilyF3DEX2}) {
    SCOPED_TRACE("family " + std::to_string(family));
    for (uint32_t magic : {0x565865u, 0x000000u, 0x645856u}) {
      ListFixture f;
      f.use(family);
      f.put(0x20000, {f.segment(1, 0x11), f.endList()});
      // Sub-command 4 would branch to 0x20000 and skip the last command. Ignored, it leaves
      // segment 1 at 0 and lets the segment 2 command run, so the two expectations together show
      // that the list simply went on.
      f.run({extension(f, 1, kOpcode, magic), extension(f, 4, 0x20000, magic), f.segment(2, 0x22)});
      EXPECT_EQ(f.interpreter->extendedOpcode, 0);
      EXPECT_EQ(f.state.rsp->segments[1], 0u);
      EXPECT_EQ(f.state.rsp->segments[2], 0x22u);
    }
    // The counter-check: with the default magic the same sub-command does switch the opcode on, so
    // the zeros above come from the magic alone.
    ListFixture f;
    f.use(family);
    f.run({enable(f)});
    EXPECT_EQ(f.interpreter->extendedOpcode, kOpcode);
  }
}

TEST(ExtensionCommand, SubCommands) {
  {
    SCOPED_TRACE("0 writes 1 at the segmented address, inside console memory only");
    ListFixture f;
    f.use(FamilyF3DEX2);
    // 0x03000010 is offset 0x10 in segment 3, which the first command has just pointed at
    // kDataAddress. 0x00F00000 is the address outside console memory; its write has no effect to
    // look for, so the run only has to get past it.
    f.run({f.segment(3, kDataAddress), extension(f, 0, 0x03000010), extension(f, 0, 0x00F00000)});
    EXPECT_EQ(f.get32(kDataAddress + 0x10), 1u);
  }
  // Command serves here as a plain pair of sub-command and argument, not as two command words.
  // Sub-command 1 turns the opcode off by setting it to 0; sub-command 2 does so whatever its
  // argument, hence the arbitrary 0x99.
  for (const Command& off : {Command{1, 0}, Command{2, 0x99}}) {
    SCOPED_TRACE("sub-command " + std::to_string(off.first) + " turns extended commands off");
    ListFixture f;
    f.use(FamilyF3DEX2);
    // Switching on first matters: the opcode starts at 0, so without it the expectation would hold
    // even if the second command did nothing.
    f.run({enable(f), extension(f, off.first, off.second)});
    EXPECT_EQ(f.interpreter->extendedOpcode, 0);
  }
  for (uint32_t family : {FamilyF3D, FamilyF3DEX2}) {
    SCOPED_TRACE("3 calls and returns after the extension command; 4 branches, family " + std::to_string(family));
    ListFixture f;
    f.use(family);
    f.put(0x20000, {f.segment(1, 0x11), f.endList()});
    f.put(0x21000, {f.segment(4, 0x44), f.endList()});
    // The call runs the list at 0x20000 and its end command returns to the segment 2 command. The
    // branch leaves no return address, so the end command at 0x21000 ends the whole run and the
    // segment 3 command is not reached.
    f.run({extension(f, 3, 0x20000), f.segment(2, 0x22), extension(f, 4, 0x21000), f.segment(3, 0x33)});
    EXPECT_EQ(f.state.rsp->segments[1], 0x11u);
    EXPECT_EQ(f.state.rsp->segments[2], 0x22u);
    EXPECT_EQ(f.state.rsp->segments[4], 0x44u);
    EXPECT_EQ(f.state.rsp->segments[3], 0u);
  }
}

TEST(ExtendedCommands, WordsEachCommandConsumes) {
  // Three segment commands follow the extended command; the ones it does not consume run.
  struct Row {
    uint32_t index;
    // Counts the extended command itself: 1 means that nothing after it is consumed, 3 that the
    // next two commands are taken as its data.
    uint32_t words;
  };
  // 0xFFFFFF is the largest index the 24-bit field can hold and must still consume just its own
  // command.
  std::vector<Row> rows = {{0, 1}, {1, 1}, {46, 1}, {47, 1}, {0xFFFFFF, 1}, {2, 3}, {8, 3}, {12, 2}, {19, 2}, {20, 2}};
  for (uint32_t index = 3; index <= 7; ++index) rows.push_back({index, 2});
  // Indices 22 to 29 and 31 to 40 appear in none of the rows, so a change to the length of one of
  // those is not noticed here.
  for (uint32_t index : {9u, 10u, 11u, 13u, 14u, 15u, 16u, 17u, 18u, 21u, 30u, 41u, 42u, 43u, 44u, 45u}) {
    rows.push_back({index, 1});
  }
  for (const Row& row : rows) {
    SCOPED_TRACE("index " + std::to_string(row.index));
    ListFixture f;
    f.use(FamilyF3DEX2);
    f.loadScene();
    f.run({enable(f), extended(row.index, 0), f.segment(1, 0x100), f.segment(2, 0x200), f.segment(3, 0x300)});
    for (uint32_t k = 1; k <= 3; ++k) {
      // The command for segment k stands k places after the extended one, so it is swallowed when
      // k is below the word count. With 3 words, segments 1 and 2 stay 0 and segment 3 becomes
      // 0x300.
      EXPECT_EQ(f.state.rsp->segments[k], k < row.words ? 0u : 0x100u * k) << "segment " << k;
    }
  }
}

TEST(ExtendedCommands, PushAndPopKeepBetweenOneAndSixteenLevels) {
  // The mode stacks number their entries from 1, so their sixteen entries hold fifteen levels.
  struct Row {
    // The matching pop is taken to be the next index, push + 1, so the enumeration has to keep
    // each push and pop side by side in that order.
    uint32_t push;
    // A function rather than a value, because each stack has its own counter, some in the RSP and
    // some in the RDP, and it is read again after every run.
    std::function<int32_t(ListFixture&)> depth;
    // The depth at which further pushes have no effect. It is 15 for the other-mode and
    // geometry-mode stacks and 16 for the rest.
    int32_t full = 16;
  };
  const Row rows[] = {
      {ExtendedPushViewport, [](ListFixture& f) { return f.state.rsp->viewportStackDepth; }},
      {ExtendedPushScissor, [](ListFixture& f) { return f.state.rdp->scissorDepth; }},
      {ExtendedPushOtherMode, [](ListFixture& f) { return f.state.rsp->otherModeDepth; }, 15},
      {ExtendedPushCombine, [](ListFixture& f) { return f.state.rdp->combineDepth; }},
      {ExtendedPushProjection, [](ListFixture& f) { return f.state.rsp->projectionDepth; }},
      {ExtendedPushEnvColor, [](ListFixture& f) { return f.state.rdp->envColorDepth; }},
      {ExtendedPushBlendColor, [](ListFixture& f) { return f.state.rdp->blendColorDepth; }},
      {ExtendedPushFogColor, [](ListFixture& f) { return f.state.rdp->fogColorDepth; }},
      {ExtendedPushFillColor, [](ListFixture& f) { return f.state.rdp->fillColorDepth; }},
      {ExtendedPushPrimColor, [](ListFixture& f) { return f.state.rdp->primColorDepth; }},
      {ExtendedPushGeometryMode, [](ListFixture& f) { return f.state.rsp->geometryModeDepth; }, 15},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE("push index " + std::to_string(row.push));
    ListFixture f;
    f.use(FamilyF3DEX2);
    // Twenty pushes go past both limits, so the last four or five must be dropped instead of
    // growing the depth.
    std::vector<Command> pushes(20, extended(row.push));
    pushes.insert(pushes.begin(), enable(f));
    f.run(pushes);
    EXPECT_EQ(row.depth(f), row.full);
    // No enable() is needed here: the interpreter keeps the extended opcode from one run to the
    // next. Going from 16 to 1 takes 15 pops, and from 15 to 1 takes 14.
    f.run(std::vector<Command>(static_cast<size_t>(row.full - 1), extended(row.push + 1)));
    EXPECT_EQ(row.depth(f), 1);
    // One pop too many: the bottom entry is the current value and must stay.
    f.run({extended(row.push + 1)});
    EXPECT_EQ(row.depth(f), 1);
  }
}

TEST(ExtendedCommands, PushedValuesComeBack) {
  ListFixture f;
  f.use(FamilyF3DEX2);
  // Each value is set, pushed and then overwritten. The F3DEX2 geometry-mode command keeps only
  // the old bits named in its low 24 bits; they are 0 here, so the mode becomes exactly the second
  // word.
  f.run({enable(f), {0xFB000000, 0x11223344}, extended(ExtendedPushEnvColor), {0xFB000000, 0x55667788},
         {0xD9000000, 0x5}, extended(ExtendedPushGeometryMode), {0xD9000000, 0x9}});
  EXPECT_EQ(f.state.rsp->geometryMode(), 0x9u);
  f.run({extended(ExtendedPopEnvColor), extended(ExtendedPopGeometryMode)});
  EXPECT_EQ(f.state.rsp->geometryMode(), 0x5u);
  // The stack holds the colour in converted form, 16 bytes an entry. Setting the same colour on a
  // second State gives the expected bytes without repeating the conversion; after the pop the live
  // entry is number 0 again.
  ListFixture direct;
  direct.state.rdp->setEnvColor(0x11223344);
  EXPECT_EQ(std::memcmp(f.state.rdp->envColorStack[0], direct.state.rdp->envColorStack[0], 16), 0);
}

// A texture rectangle through the extended command against the same call made on the RDP directly.
struct RectangleRecord {
  std::vector<float> positions, texcoords;
  // Both stay 0 if no draw call was recorded.
  uint16_t leftOrigin = 0, rightOrigin = 0;
};
// Reads back what a rectangle left in the workload. The open draw call is closed first so that it
// is counted there with the others.
RectangleRecord record(ListFixture& f) {
  f.state.closeDrawCall();
  RectangleRecord r{f.workload().rdpPositions, f.workload().rdpTexcoords};
  const FramebufferPair& pair = f.workload().currentFramebufferPair();
  for (uint32_t p = 0; p < pair.projectionCount; ++p) {
    for (uint32_t d = 0; d < pair.projections[p].drawCallCount; ++d) {
      // Every draw call overwrites the origins, so those of the last one remain. That is enough
      // for lists that draw a single rectangle.
      r.leftOrigin = pair.projections[p].drawCalls[d].rectLeftOrigin;
      r.rightOrigin = pair.projections[p].drawCalls[d].rectRightOrigin;
    }
  }
  return r;
}

TEST(ExtendedCommands, TextureRectangleFlipBitLeavesTheOriginsWhole) {
  for (bool flip : {false, true}) {
    SCOPED_TRACE(flip ? "flipped" : "not flipped");
    // The low bits hold the argument that follows the four edges in the direct call, the left
    // origin starts at bit 3 and the right origin at bit 15. The flip bit shares this word, so
    // reading it must not take a bit from the right origin, nor leave one in it.
    const uint32_t w1 = 1 | (0x123 << 3) | (0x456 << 15) | (flip ? 1u << kExtendedTexRectFlipBit : 0u);
    ListFixture f;
    f.use(FamilyF3DEX2);
    // The two data commands are read as 16-bit halves: left 0x10, top 0x20, right 0x100, bottom
    // 0x80, then 0x40, 0x20, 0x400 and 0x200 for the texture coordinates and their steps.
    f.run({enable(f), extended(ExtendedTexRect, w1), {0x00100020, 0x01000080}, {0x00400020, 0x04000200}});
    const RectangleRecord got = record(f);

    ListFixture direct;
    direct.use(FamilyF3DEX2);
    ExtendedAlignment align;
    align.leftOrigin = 0x123;
    align.rightOrigin = 0x456;
    direct.state.rdp->drawTexRectAligned(0x10, 0x20, 0x100, 0x80, 1, 0x40, 0x20, 0x400, 0x200, flip, align);
    const RectangleRecord want = record(direct);

    // Two empty records would compare equal, so the comparison means something only once a
    // rectangle is known to have been drawn.
    ASSERT_FALSE(got.texcoords.empty());
    EXPECT_EQ(got.positions, want.positions);
    EXPECT_EQ(got.texcoords, want.texcoords);
    EXPECT_EQ(got.leftOrigin, 0x123);
    EXPECT_EQ(got.rightOrigin, 0x456);
  }
}

TEST(ExtendedCommands, Decoders) {
  struct Row {
    const char* what;
    std::vector<Command> list;
    std::function<void(ListFixture&)> check;
    // Passed to use() when the table is installed, for rows that need a variant of the microcode.
    uint32_t variantFlags = 0;
  };
  const std::vector<Row> rows = {
      {"fill rectangle with alignment", {extended(ExtendedFillRect, 0x200 | (0x300 << 12)), {0x00100020, 0x01000080}},
       [](ListFixture& f) {
         // Here w1 holds the left origin in its low 12 bits and the right one from bit 12, with no
         // tile or flip bit as in the texture rectangle. The edges are halves of the next command.
         const RectangleRecord got = record(f);
         ListFixture direct;
         direct.use(FamilyF3DEX2);
         ExtendedAlignment align;
         align.leftOrigin = 0x200;
         align.rightOrigin = 0x300;
         direct.state.rdp->fillRectAligned(0x10, 0x20, 0x100, 0x80, align);
         EXPECT_EQ(got.positions, record(direct).positions);
         EXPECT_EQ(got.leftOrigin, 0x200);
       }},
      {"scissor with alignment",
       {extended(ExtendedScissor, 2 | (0x200 << 2) | (0x300 << 14)), {0xFFF00020, 0x01000080}},
       [](ListFixture& f) {
         // The mode takes bits 0 and 1 of w1, which moves the origins up to bits 2 and 14. The
         // left edge 0xFFF0 is a signed half, so it becomes -16.
         ListFixture direct;
         ExtendedAlignment align;
         align.leftOrigin = 0x200;
         align.rightOrigin = 0x300;
         direct.state.rdp->setScissorAligned(2, -16, 0x20, 0x100, 0x80, align);
         EXPECT_EQ(f.state.rdp->scissor(), direct.state.rdp->scissor());
         EXPECT_EQ(f.state.rdp->scissorMode(), 2);
       }},
      {"rectangle alignment", {extended(ExtendedRectAlign, 0x200 | (0x300 << 12)), {0xFFFE0003, 0x0004FFFB}},
       [](ListFixture& f) {
         const ExtendedAlignment& a = f.state.rdp->rectAlign;
         EXPECT_EQ(a.leftOrigin, 0x200);
         EXPECT_EQ(a.rightOrigin, 0x300);
         // The offsets are signed 16-bit halves: 0xFFFE is -2 and 0xFFFB is -5.
         EXPECT_EQ(a.leftOffset, -2);
         EXPECT_EQ(a.topOffset, 3);
         EXPECT_EQ(a.rightOffset, 4);
         EXPECT_EQ(a.bottomOffset, -5);
         // This command carries no bounds, so they stay at the widest values and limit nothing.
         EXPECT_EQ(a.leftBound, INT32_MIN);
         EXPECT_EQ(a.bottomBound, INT32_MAX);
       }},
      {"scissor alignment with unsigned bounds",
       {extended(ExtendedScissorAlign, 0x200 | (0x300 << 12)), {0xFFFE0003, 0x0004FFFB}, {0x00010002, 0xFFFF0004}},
       [](ListFixture& f) {
         const ExtendedAlignment& a = f.state.rdp->scissorAlign;
         EXPECT_EQ(a.leftOrigin, 0x200);
         EXPECT_EQ(a.leftOffset, -2);
         EXPECT_EQ(a.leftBound, 1);
         EXPECT_EQ(a.topBound, 2);
         // Offsets and bounds differ in sign: the same kind of half is signed as an offset but
         // unsigned as a bound, so 0xFFFF is 65535 and not -1.
         EXPECT_EQ(a.rightBound, 0xFFFF);
         EXPECT_EQ(a.bottomBound, 4);
       }},
      {"viewport with origin", {extended(ExtendedViewport, 0x200), {0, displaytest::kViewportAddress}},
       [](ListFixture& f) { EXPECT_EQ(f.state.rsp->recordedViewportOrigin, 0x200); }},
      {"viewport origin", {extended(ExtendedViewportOrigin, 0x400), {0xFFF00020, 0}},
       [](ListFixture& f) {
         EXPECT_EQ(f.state.rsp->viewportOrigin, 0x400);
         EXPECT_EQ(f.state.rsp->viewportOffsetX, -16);
         EXPECT_EQ(f.state.rsp->viewportOffsetY, 32);
       }},
      {"matrix group with settings",
       {extended(ExtendedMatrixGroup, 0xABCD), {0x1 | 0x4 | (3 << 3) | (2 << 17) | (1 << 19), 0}},
       [](ListFixture& f) {
         const RSP& rsp = *f.state.rsp;
         // Depth counts from 1, so one push gives 2 and the new group is entry 1. The check must
         // stop the test here, as that entry is meaningless otherwise.
         ASSERT_EQ(rsp.modelViewGroupDepth, 2);
         const MatrixGroup& g = rsp.modelViewGroupStack[1];
         EXPECT_EQ(g.id, 0xABCDu);
         // The first setting comes from 0x4, the second from 3 << 3, and the last two from 2 << 17
         // and 1 << 19. The six between were left 0, so a field read at the wrong shift shows up
         // in its neighbour.
         const uint8_t settings[10] = {1, 3, 0, 0, 0, 0, 0, 0, 2, 1};
         EXPECT_EQ(std::memcmp(g.settings, settings, 10), 0);
       }},
      {"projection matrix group, then pop",
       {extended(ExtendedMatrixGroup, 7), {0x3, 0}, extended(ExtendedPopMatrixGroups, 5)},
       [](ListFixture& f) {
         EXPECT_EQ(f.state.rsp->projectionGroupDepth, 2);  // the pop names the model-view groups
         // Five pops were asked for at depth 1, and the bottom group stays.
         EXPECT_EQ(f.state.rsp->modelViewGroupDepth, 1);
       }},
      {"pop of projection groups (bit 8 of w1)",
       {extended(ExtendedMatrixGroup, 7), {0x3, 0}, extended(ExtendedPopMatrixGroups, 0x105)},
       [](ListFixture& f) { EXPECT_EQ(f.state.rsp->projectionGroupDepth, 1); }},
      {"extended draw flags",
       {extended(ExtendedForceUpscale, 1), extended(ExtendedLinearFilter, 2), extended(ExtendedForceScaleLOD, 3)},
       [](ListFixture& f) { EXPECT_EQ(f.state.rdp->extensionFlags, 1u | (2u << 1) | 8u); }},
      {"frame-rate, render-to-RAM, scale and addressing overrides",
       {extended(ExtendedFrameRate, 0x1001E), extended(ExtendedRenderToRAM, 3), extended(ExtendedScale, 0x10800),
        extended(ExtendedAddressing, 1)},
       [](ListFixture& f) {
         // Bit 16 of 0x1001E is not part of the rate.
         EXPECT_EQ(f.state.frameRateOverride, 0x1E);
         EXPECT_EQ(f.state.renderToRAMOverride, 1);
         // The scale has 10 fraction bits: 0x800 is 2048, and 2048 / 1024 is 2. Bit 16 of 0x10800
         // is dropped here too.
         EXPECT_EQ(f.state.extendedScale, 2.0f);
         EXPECT_EQ(f.state.extendedAddressing, 1);
       }},
      {"forced branch", {extended(ExtendedForceBranch, 1)},
       [](ListFixture& f) { EXPECT_TRUE(f.state.rsp->forceBranch); }},
      {"near clipping on clears a NoN build's flag", {extended(ExtendedNearClipping, 1)},
       [](ListFixture& f) { EXPECT_EQ(f.state.rsp->noNearClipping, 0); }, kVariantNoNearClip},
      {"near clipping off", {extended(ExtendedNearClipping, 2)},
       [](ListFixture& f) { EXPECT_EQ(f.state.rsp->noNearClipping, 1); }},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    ListFixture f;
    f.use(FamilyF3DEX2, row.variantFlags);
    // Checks the starting state of the row that clears the flag; were the flag already 0, that row
    // would pass without the command doing anything.
    if (row.variantFlags & kVariantNoNearClip) {
      ASSERT_EQ(f.state.rsp->noNearClipping, 1);
    }
    std::vector<Command> list = row.list;
    list.insert(list.begin(), enable(f));
    f.run(list);
    row.check(f);
  }
}

TEST(ExtendedCommands, TableIsFilledOnceWithNamedEntries) {
  // The table is static and shared, filled by building an interpreter. The second one meets a
  // table that is already full and must leave it usable.
  Interpreter first;
  Interpreter second;
  ASSERT_TRUE(ExtendedCommandTable::filled.load());
  for (uint32_t index = 0; index < ExtendedCommandTable::kCount; ++index) {
    // These are expectations, not assertions, so that one run names every index with a missing
    // entry.
    EXPECT_NE(ExtendedCommandTable::handlers[index], nullptr) << index;
    EXPECT_NE(ExtendedCommandTable::names[index], nullptr) << index;
  }
}

}  // namespace extended_test
}  // namespace
