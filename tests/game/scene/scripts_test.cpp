// The event-script machine over assembled blocks on a synthetic cartridge: the decoder over every
// opcode, starting scripts, the common loop, the per-frame run with its end, skips and stop
// clean-up, the block selection, the load with its view format, the script camera view, reads that
// never leave the block, and the machine under the landed frame step, mode set-up and draw pass.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include "game/boot/boot.h"
#include "game/gameplay/drawpass.h"
#include "game/gameplay/services.h"
#include "game/objects/contract.h"
#include "game/units/contract.h"
#include "game/weapons/contract.h"
#include "tests/game/boot/fixture.h"
#include "tests/game/scene/script_world.h"

namespace scripttest {
namespace {
namespace scripts_test {

using game::float_bits;

constexpr uint32_t kCode = 0x80300000;  // where the decoder tests place an instruction

// Adds to ScriptTest a shortcut past selection and loading: an instruction is written straight
// into memory and the decoder run on it. Tests that need slots, handlers or waits go through
// load() and frame() instead.
class Machine : public ScriptTest {
 protected:
  // One instruction as the only content of a loaded block.
  void place(const Script& script) {
    // The block's memory address and its cartridge range are set separately, and the decoder takes
    // the block's length from the range. A three-byte wait gives the range kCartridgeBus to
    // kCartridgeBus + 3, so the readable bytes are kCode to kCode + 2. Code longer than this range
    // would be cut off as a block end.
    mem.write_u32(s::kBlock, kCode);
    mem.write_u32(s::kRangeStart, kCartridgeBus);
    mem.write_u32(s::kRangeEnd, kCartridgeBus + static_cast<uint32_t>(script.size()));
    for (size_t k = 0; k < script.size(); ++k) mem.write_u8(kCode + static_cast<uint32_t>(k), script.code[k]);
  }
  // The result is the number of bytes the instruction takes, opcode included, and 0 for an end.
  // The command matters because the same opcode can have a different length under another command,
  // as the fire cases below show.
  uint32_t decode(const Script& script, uint16_t command = 0) {
    place(script);
    return run(sc::kDecodeScriptInstruction, {kCode, command});
  }

 public:
  // These readers are public because the checks are lambdas that receive a plain Machine&. C++
  // refuses a derived test class access to protected members through a reference to its base.
  float f(uint32_t a) const { return mem.read_f32(a); }
  uint8_t u8_at(uint32_t a) const { return mem.read_u8(a); }
  uint16_t h(uint32_t a) const { return mem.read_u16(a); }
};

// ---- the decoder ----------------------------------------------------------------------------------

TEST_F(Machine, DecoderReadsEveryOpcodeIntoItsRegisters) {
  // One row of the decoder table: the instruction, the command it is decoded under, the length the
  // decoder must return and a check of the registers it leaves. The checks run in table order on
  // the same memory, so a register that the loop below does not seed still holds what an earlier
  // row left.
  struct Case {
    const char* what;
    Script script;
    uint16_t command;
    uint32_t length;
    std::function<void(Machine&)> check;
  };
  auto script = [] { return Script(); };
  const std::vector<Case> cases = {
      {"end", script().end(), 0, 0, [](Machine& m) { EXPECT_EQ(m.u8_at(s::kOpcode), 0); }},
      {"wait", script().wait(0x1234), 0, 3, [](Machine& m) { EXPECT_EQ(m.h(s::kWaitReg), 0x1234); }},
      {"tick", script().tick(), 0, 1, [](Machine& m) { EXPECT_EQ(m.h(s::kWaitReg), 1); }},
      {"move of every width and both angles", script().move(3, {1, -2}, {2, 300}, {3, -70000}, 0x4000, 0x1234), 0, 12,
       [](Machine& m) {
         // The operands are signed and one, two and three bytes wide: -2 / 2 = -1, 300 / 4 = 75
         // and -70000 / 8 = -8750. The length is opcode 1 + flags 1 + parts 1 + 2 + 3 + two angles
         // of 2 bytes each = 12.
         EXPECT_EQ(m.f(s::kX), -2.0f / kMoveDivisors[0]);
         EXPECT_EQ(m.f(s::kY), 300.0f / kMoveDivisors[1]);
         EXPECT_EQ(m.f(s::kZ), -70000.0f / kMoveDivisors[2]);
         EXPECT_EQ(m.h(s::kAngle), 0x4000);
         EXPECT_EQ(m.u8_at(s::kAnglePresent), 1);
         EXPECT_EQ(m.h(s::kAngle2), 0x1234);
         EXPECT_EQ(m.u8_at(s::kAngle2Present), 1);
       }},
      {"move with flag 0", script().move(4, {}, {}, {}), 0, 2,
       [](Machine& m) {
         // A coordinate missing from a move becomes 0 instead of keeping the 99 seeded by the
         // loop. The first angle and both presence bytes are cleared too, while the second angle's
         // value stays, so its presence byte has to be read before the value is used.
         EXPECT_EQ(m.f(s::kX), 0.0f);
         EXPECT_EQ(m.f(s::kY), 0.0f);
         EXPECT_EQ(m.f(s::kZ), 0.0f);
         EXPECT_EQ(m.h(s::kAngle), 0);
         EXPECT_EQ(m.u8_at(s::kAnglePresent), 0);
         EXPECT_EQ(m.u8_at(s::kAngle2Present), 0);
         EXPECT_EQ(m.h(s::kAngle2), 0x5555);  // kept
       }},
      {"up vector x and height", script().up(-32, {}, 128), 0, 6,
       [](Machine& m) {
         // An absent part of an up vector leaves its register alone, unlike in a move, so only the
         // presence bytes tell new values from old. Here -32 / 16 = -2 and 128 / 64 = 2, in 1 + 1
         // + 2 + 2 = 6 bytes.
         EXPECT_EQ(m.f(s::kX), -32.0f / kUpDivisors[0]);
         EXPECT_EQ(m.f(s::kY), 99.0f);  // kept
         EXPECT_EQ(m.f(s::kZ), 128.0f / kUpDivisors[2]);
         EXPECT_EQ(m.u8_at(s::kXPresent), 1);
         EXPECT_EQ(m.u8_at(s::kYPresent), 0);
         EXPECT_EQ(m.u8_at(s::kZPresent), 1);
       }},
      {"up vector with flag 0", script().up({}, {}, {}), 0, 2,
       [](Machine& m) {
         EXPECT_EQ(m.f(s::kX), 99.0f);
         EXPECT_EQ(m.f(s::kZ), 99.0f);
         EXPECT_EQ(m.u8_at(s::kXPresent) | m.u8_at(s::kYPresent) | m.u8_at(s::kZPresent), 0);
       }},
      {"scalar", script().half(43, 100), 0, 3, [](Machine& m) { EXPECT_EQ(m.f(s::kScalar), 100.0f / kScalarDivisor); }},
      {"scalar of 42", script().half(42, 0xFFFF), 0, 3,
       [](Machine& m) { EXPECT_EQ(m.f(s::kScalar), 65535.0f / kScalar42Divisor); }},
      {"colours in flag-bit order", script().colours(11, 22, 33), 0, 5,
       [](Machine& m) {
         // The stored bytes go to registers 1, 3 and 2 in that order, so the second byte, 22,
         // lands in kColour3.
         EXPECT_EQ(m.u8_at(s::kColour1), 11);
         EXPECT_EQ(m.u8_at(s::kColour3), 22);
         EXPECT_EQ(m.u8_at(s::kColour2), 33);
         // The bitwise AND is 1 only when all three presence bytes have their lowest bit set.
         EXPECT_EQ(m.u8_at(s::kXPresent) & m.u8_at(s::kYPresent) & m.u8_at(s::kZPresent), 1);
       }},
      {"colour of bit 2 only", script().colours({}, 44, {}), 0, 3,
       [](Machine& m) {
         // The previous row left 11 and 33 in these two registers and the loop does not seed them,
         // so the zeros come from the decoder clearing absent colours. Moving this row would
         // weaken that check.
         EXPECT_EQ(m.u8_at(s::kColour1), 0);
         EXPECT_EQ(m.u8_at(s::kColour3), 44);
         EXPECT_EQ(m.u8_at(s::kColour2), 0);
         EXPECT_EQ(m.u8_at(s::kXPresent), 0);
         EXPECT_EQ(m.u8_at(s::kYPresent), 1);
         EXPECT_EQ(m.u8_at(s::kZPresent), 0);
       }},
      {"command change", script().command(31), 0, 2, [](Machine& m) { EXPECT_EQ(m.u8_at(s::kCommandReg), 31); }},
      {"fire with its byte", script().byte(9, 4), 10, 2, [](Machine& m) { EXPECT_EQ(m.u8_at(s::kCommandReg), 4); }},
      {"fire of an armed object", script().byte(9, 4), 30, 1, [](Machine& m) { EXPECT_EQ(m.u8_at(s::kCommandReg), 0); }},
      {"automatic fire of an armed object", script().byte(10, 4), 31, 1, [](Machine&) {}},
      {"byte triple", script().triple(48, 1, 2, 3), 0, 4,
       [](Machine& m) {
         EXPECT_EQ(m.u8_at(s::kTriple1), 1);
         EXPECT_EQ(m.u8_at(s::kTriple2), 2);
         EXPECT_EQ(m.u8_at(s::kTriple3), 3);
       }},
      {"17", script().raw(17), 0, 1, [](Machine&) {}},
      {"18", script().raw(18), 0, 1, [](Machine&) {}},
      {"50", script().raw(50), 0, 1, [](Machine&) {}},
      {"255", script().raw(255), 0, 1, [](Machine& m) { EXPECT_EQ(m.u8_at(s::kOpcode), 255); }},
      {"second scalar", script().u8(19).s(3, -160), 0, 4,
       [](Machine& m) { EXPECT_EQ(m.f(s::kScalar2), -160.0f / kScalar2Divisor); }},
      {"point", script().u8(20).s(3, 0x7FFFFF).s(3, -8), 0, 7,
       [](Machine& m) {
         // 0x7FFFFF is the largest signed three-byte value, 8388607. It fits a float's 24-bit
         // significand and so does its half, 4194303.5, so the exact comparison holds.
         EXPECT_EQ(m.f(s::kX), 8388607.0f / kPointDivisor);
         EXPECT_EQ(m.f(s::kY), -8.0f / kPointDivisor);
       }},
      {"empty string", script().text(""), 0, 2,
       [](Machine& m) {
         // The text register holds an address inside the block, not a copy of the characters. An
         // empty string therefore points at its own terminator, and the length of 2 counts the
         // opcode and that zero byte.
         EXPECT_EQ(m.mem.read_u32(s::kText), kCode + 1);
         EXPECT_EQ(m.u8_at(kCode + 1), 0);
       }},
      {"string", script().text("abc"), 0, 5, [](Machine& m) { EXPECT_EQ(m.mem.read_u32(s::kText), kCode + 1); }},
      {"pair", script().u8(33).u16(7).u16(0xFFFE), 0, 5,
       [](Machine& m) {
         EXPECT_EQ(m.h(s::kPair1), 7);
         EXPECT_EQ(m.h(s::kPair2), 0xFFFE);
       }},
      {"pair and count", script().u8(23).u16(1).u16(2).u16(0xFFFF), 0, 7,
       [](Machine& m) {
         // The count is read as unsigned 16 bits and then turned into a float: 0xFFFF gives 65535,
         // not -1.
         EXPECT_EQ(m.h(s::kPair2), 2);
         EXPECT_EQ(m.f(s::kCount), 65535.0f);
       }},
      {"triple, fourth and count", script().raw(24, {4, 5, 6, 7}).u16(300), 0, 7,
       [](Machine& m) {
         EXPECT_EQ(m.u8_at(s::kTriple3), 6);
         EXPECT_EQ(m.u8_at(s::kFourth), 7);
         EXPECT_EQ(m.f(s::kCount), 300.0f);
       }},
      {"triple and fourth", script().raw(25, {4, 5, 6, 7}), 0, 5, [](Machine& m) { EXPECT_EQ(m.u8_at(s::kFourth), 7); }},
      {"fourth and count", script().raw(27, {9}).u16(2), 0, 4,
       [](Machine& m) {
         EXPECT_EQ(m.u8_at(s::kFourth), 9);
         EXPECT_EQ(m.f(s::kCount), 2.0f);
       }},
      {"no operand", script().raw(29), 0, 1, [](Machine& m) { EXPECT_EQ(m.u8_at(s::kCommandReg), 0); }},
      {"word", script().half(44, 0xBEEF), 0, 3, [](Machine& m) { EXPECT_EQ(m.h(s::kWord), 0xBEEF); }},
      {"x and height", script().u8(40).s(2, -4).s(2, 40), 0, 5,
       [](Machine& m) {
         // Both parts share one divisor: -4 / 4 = -1 and 40 / 4 = 10. The operands are signed and
         // two bytes wide, which with the opcode makes 5 bytes.
         EXPECT_EQ(m.f(s::kX), -1.0f);
         EXPECT_EQ(m.f(s::kZ), 10.0f);
       }},
  };
  for (const Case& c : cases) {
    // The registers are filled with values that no row expects as a decoded result, so each check
    // can tell a written register from a kept one. The row for opcode 29, for example, sees
    // kCommandReg go from 0xAA to 0.
    K(s::kX, 99.0f);
    K(s::kY, 99.0f);
    K(s::kZ, 99.0f);
    mem.write_u16(s::kAngle, 0x7777);
    mem.write_u16(s::kAngle2, 0x5555);
    mem.write_u8(s::kAnglePresent, 1);
    mem.write_u8(s::kAngle2Present, 1);
    mem.write_u8(s::kCommandReg, 0xAA);
    EXPECT_EQ(decode(c.script, c.command), c.length) << c.what;
    EXPECT_EQ(u8_at(s::kOpcode), c.script.code[0]) << c.what;
    c.check(*this);
    // The checks inside a lambda do not print the row's name, so the first row that fails stops
    // the test here and names itself. Later rows would also run on registers the failed one left
    // behind.
    if (HasFailure()) FAIL() << c.what;
  }
}

// An instruction is taken whole or not at all. When an operand or a string's terminator would lie
// past the block's end, the decoder returns 0 with opcode 0, which the machine treats as the
// script's end.
TEST_F(Machine, InstructionCrossingTheBlockEndReadsAsTheEnd) {
  const std::vector<Script> cut = {
      Script().u8(1).u8(0),            // its wait misses a byte
      Script().text("abc"),            // placed without its terminator below
      Script().move(3, {3, 5}, {}, {}),  // its part misses bytes
  };
  for (size_t k = 0; k < cut.size(); ++k) {
    Script s = cut[k];
    if (k == 1) s.code.pop_back();
    if (k == 2) s.code.pop_back();
    // The marker shows that a string without a terminator leaves the text register as it was.
    // Storing the address before finding the terminator would hand out text that runs past the
    // block.
    mem.write_u32(s::kText, 0x12345678);
    EXPECT_EQ(decode(s), 0u) << k;
    EXPECT_EQ(u8_at(s::kOpcode), 0) << k;
    EXPECT_EQ(mem.read_u32(s::kText), 0x12345678u) << k;
  }
  // At the block's end nothing more is read (before its start lies a 0 byte: an end as well).
  place(Script().tick());
  // The block is one byte long, so kCode + 1 is exactly its end and the first address that may not
  // be read.
  EXPECT_EQ(run(sc::kDecodeScriptInstruction, {kCode + 1, 0}), 0u);
  EXPECT_EQ(run(sc::kDecodeScriptInstruction, {kCode - 1, 0}), 0u);
}

// The block's bounds apply to code inside the block only. The script at kCode + 0x1000 is decoded
// and started in the same way with no block at all and with a one-byte block at kCode, where
// applying the range to it would read an end at once.
TEST_F(Machine, ScriptsPlacedOutsideABlockDecodeAndStart) {
  record_handler(sc::kScriptKind1Handler);
  const Script script = Script().move(3, {2, 300}, {}, {}).byte(12, 5).command(32).wait(4).end();
  const uint32_t elsewhere = kCode + 0x1000;
  for (size_t k = 0; k < script.size(); ++k) mem.write_u8(elsewhere + static_cast<uint32_t>(k), script.code[k]);
  ASSERT_EQ(block(), 0u);
  for (bool loaded : {false, true}) {
    if (loaded) place(Script().tick());  // a block elsewhere bounds only its own scripts
    EXPECT_EQ(run(sc::kDecodeScriptInstruction, {elsewhere, 0}), 4u) << loaded;
    EXPECT_EQ(f(s::kX), 300.0f / kMoveDivisors[0]) << loaded;
    // Frees the first slot so that the second pass starts its script there again, not in the next
    // free slot.
    mem.write_u32(slot(0) + s::kNext, 0);
    EXPECT_EQ(run(sc::kStartScript, {elsewhere}), 32u) << loaded;
    EXPECT_EQ(take_ops()[0xFFFF], (std::vector<int>{3, 12, 8, 1})) << loaded;
    // The script is 4 + 2 + 2 + 3 + 1 = 12 bytes long, so after the wait the slot points at byte
    // 11, its end opcode.
    EXPECT_EQ(next(0), elsewhere + script.size() - 1) << loaded;
  }
}

// ---- starting scripts and the common loop --------------------------------------------------------

TEST_F(Machine, ScriptEndingBeforeAnyCommandKeepsItsSlotAndTheNextBeginsOneByteLater) {
  record_handler(sc::kScriptKind1Handler);
  Block b;
  b.scripts = {Script().tick().end(), Script().command(32).wait(5).end()};
  load(b);
  // The first script is two bytes and reaches its end before naming a command, so its slot keeps
  // the start address with no command. The second begins at block + 6, where a command of 2 bytes
  // and a wait of 3 leave its slot at block + 11.
  EXPECT_EQ(next(0), block() + 4);
  EXPECT_EQ(command(0), s::kNoCommand);
  EXPECT_EQ(next(1), block() + 4 + 3 + 4);  // after its wait
  EXPECT_EQ(command(1), 32);
  EXPECT_EQ(take_ops()[0xFFFF], (std::vector<int>{8, 1}));
  // The first slot is never run, and a start of it gives 0xffff.
  for (int i = 0; i < 3; ++i) frame();
  EXPECT_EQ(next(0), block() + 4);
  // Slots 0 and 1 are in use, so this start takes slot 2 and occupies it even though no handler
  // runs. The return value is the script's command, here the one that means none.
  EXPECT_EQ(run(sc::kStartScript, {block() + 4}), s::kNoCommand);
  EXPECT_EQ(next(2), block() + 4);
}

// Starting looks ahead for the command that decides the handler, then runs that handler from the
// script's first byte. This is why the opcode 12 in front of the command is seen as well. The
// operations are filed under 0xFFFF because the slot had no command yet when the handler was
// entered.
TEST_F(Machine, StartRunsTheHandlerOnTheSameFrameFromTheScriptsStart) {
  record_handler(sc::kScriptKind1Handler);
  Block b;
  b.scripts = {Script().byte(12, 3).command(32).byte(12, 7).wait(2).byte(12, 9).end()};
  select(b);
  run(sc::kStartLevelScripts);
  EXPECT_EQ(take_ops()[0xFFFF], (std::vector<int>{12, 8, 12, 1}));
  EXPECT_EQ(frame(), 0u);  // the wait of 2 runs out on the next frame
  EXPECT_TRUE(take_ops()[32].empty());
  EXPECT_EQ(frame(), 0u);
  EXPECT_EQ(take_ops()[32], (std::vector<int>{12, 0}));
  EXPECT_EQ(next(0), 0u);
}

// There are 50 slots, and the script left over is dropped, not queued. Each script is 6 bytes long
// and stops at its byte 5: slot 2, for example, points at block + 4 + 12 + 5 = block + 21. Each of
// the 50 starts records a command and a wait, which makes 100 operations.
TEST_F(Machine, FiftyFirstScriptTakesNoSlot) {
  record_handler(sc::kScriptKind1Handler);
  Block b;
  for (int i = 0; i < 51; ++i) b.scripts.push_back(Script().command(32).wait(100).end());
  load(b);
  for (int i = 0; i < s::kSlotCount; ++i) EXPECT_EQ(next(i), block() + 4 + 6 * static_cast<uint32_t>(i) + 5) << i;
  EXPECT_EQ(take_ops()[0xFFFF].size(), 50u * 2);
  // Freeing a slot does not start the last one later.
  mem.write_u32(slot(7) + s::kNext, 0);
  frame();
  EXPECT_EQ(next(7), 0u);
}

// A handler that meets a command change stores the new command at once but goes on with its own
// loop until the next wait. The tick after the change to 33 is thus still recorded under 32, and
// the handler of 33 first runs on the following frame.
TEST_F(Machine, LoopRunsUntilAWaitAndChangesTheHandlerFromTheNextFrame) {
  record_handler(sc::kScriptKind1Handler);
  record_handler(sc::kScriptKind28Handler);
  Block b;
  b.scripts = {Script().command(32).wait(0).byte(12, 1).tick().byte(12, 2).byte(12, 3).command(33).tick().byte(12, 4)
                   .end()};
  load(b);
  EXPECT_EQ(take_ops()[0xFFFF], (std::vector<int>{8, 1, 12, 2}));  // a wait of 0 stops nothing
  frame();
  EXPECT_EQ(take_ops(), (std::map<int, std::vector<int>>{{32, {12, 12, 8, 2}}}));
  EXPECT_EQ(command(0), 33);
  frame();
  EXPECT_EQ(take_ops(), (std::map<int, std::vector<int>>{{33, {12, 0}}}));
  EXPECT_EQ(next(0), 0u);
}

// Each frame takes the frame-time scale off the wait, and the script goes on once the rest is no
// longer above 0. A wait of 3 at scale 2 leaves 1 after the first frame and -1 after the second.
TEST_F(Machine, WaitCountsFrameTimeScaleDown) {
  record_handler(sc::kScriptKind1Handler);
  Block b;
  b.scripts = {Script().command(32).wait(3).byte(12, 1).end()};
  load(b);
  take_ops();
  K(s::kFrameTimeScale, 2.0f);  // 3 - 2 = 1 left
  frame();
  EXPECT_TRUE(take_ops()[32].empty());
  EXPECT_EQ(mem.read_f32(slot(0) + s::kWait), 1.0f);
  frame();  // -1: runs, and the timer keeps its debt
  EXPECT_EQ(take_ops()[32], (std::vector<int>{12, 0}));
}

// ---- the per-frame run ------------------------------------------------------------------------------

TEST_F(Machine, CameraScriptEndEndsTheSequenceRestoringTheSetUpKind) {
  record_handler(sc::kScriptKind1Handler);
  // The kind must be there before the load, since the selection saves it as the one to restore and
  // then puts the script kind in its place.
  mem.write_u32(s::kSetupKind, 7);
  Block b;
  b.scripts = {Script().command(0).wait(2).end(), Script().command(32).wait(100).end()};
  load(b);
  EXPECT_EQ(mem.read_u32(s::kSetupKind), s::kScriptKind);
  EXPECT_EQ(mem.read_u32(s::kRestoreKind), 7u);
  EXPECT_EQ(frame(), 0u);
  EXPECT_EQ(mem.read_u32(s::kSetupKind), s::kScriptKind);
  // The wait of 2 runs out on this second frame. The camera script's end makes the run return 1
  // and puts back kind 7.
  EXPECT_EQ(frame(), 1u);
  EXPECT_EQ(mem.read_u32(s::kSetupKind), 7u);
  // The slot of command 32 has no object: the stop leaves its script.
  EXPECT_NE(next(1), 0u);
}

// The camera script waits for 100 frames, so a result of 1 can only come from the overlay script,
// which ends on the first frame. In level 24 the same end returns 0 and the sequence goes on.
TEST_F(Machine, OverlayScriptEndsTheSequenceOnlyInLevel25) {
  record_handler(sc::kScriptOverlayHandler);
  for (uint32_t level : {25u, 24u}) {
    mem.write_u32(s::kLevelId, level);
    Block b;
    b.scripts = {Script().command(50).tick().end(), Script().command(0).wait(100).end()};
    load(b);
    EXPECT_EQ(frame(), level == 25 ? 1u : 0u) << level;
  }
}

TEST_F(Machine, ButtonsSkipTheSequenceAndLeaveTheSlotsRunning) {
  struct Case {
    uint32_t buttons, result;
  };
  // Button 0x8000 gives 2 and 0x1000 gives 3. With both held, 0x9000, the result is 2, so 0x8000
  // is tested first. Another button, 0x4000, does nothing.
  for (const Case& c : {Case{0, 0}, Case{0x8000, 2}, Case{0x1000, 3}, Case{0x9000, 2}, Case{0x4000, 0}}) {
    // Set again for each case because a case without a skip leaves the script kind here. The next
    // selection would then save that as the kind to restore.
    mem.write_u32(s::kSetupKind, 3);
    Block b;
    b.scripts = {Script().command(0).wait(100).end()};
    load(b);
    press(c.buttons);
    EXPECT_EQ(frame(), c.result) << c.buttons;
    EXPECT_EQ(mem.read_u32(s::kSetupKind), c.result == 0 ? s::kScriptKind : 3u) << c.buttons;
    EXPECT_NE(next(0), 0u);
  }
}

// Stopping a slot depends on its command: it destroys or damages the object, restores a saved
// position, changes a single field or does nothing more. Whichever it is, the slot is freed,
// provided it has an object.
TEST_F(Machine, StopUndoesEachCommandsWorkOnItsObject) {
  Recorder& destroy = fake(game::units::kDestroyUnit);
  Recorder& damage = fake(game::weapons::kDamageObject);
  const uint32_t object = scratch(64);
  // A saved position is two signed 16-bit values in four bytes. The slots below carry index 3, so
  // they read -120 and 45 from this entry and turn them into floats.
  mem.write_u16(s::kSavedPositions + 4 * 3, static_cast<uint16_t>(-120));
  mem.write_u16(s::kSavedPositions + 4 * 3 + 2, 45);
  struct Case {
    uint16_t command;
    size_t destroys, damages;
    std::function<void(Machine&)> check;
  };
  auto untouched = [object](Machine& m) { EXPECT_EQ(m.mem.read_u32(object + 0x10), 0x11111111u); };
  const std::vector<Case> cases = {
      {10, 1, 0, untouched}, {24, 1, 0, untouched}, {30, 0, 1, untouched}, {31, 0, 1, untouched},
      {33, 0, 0, [object](Machine& m) {
         EXPECT_EQ(m.f(object + 0x0C), -120.0f);
         EXPECT_EQ(m.f(object + 0x10), 45.0f);
       }},
      {34, 0, 0, [object](Machine& m) {
         // Command 34 restores the same pair one word further on than command 33. The untouched
         // halfword at 0x0C shows that the two layouts are not mixed up.
         EXPECT_EQ(m.h(object + 0x0C), 0x1111);
         EXPECT_EQ(m.f(object + 0x10), -120.0f);
         EXPECT_EQ(m.f(object + 0x14), 45.0f);
       }},
      {40, 0, 0, [object](Machine& m) { EXPECT_EQ(m.h(object + 14), 0x7111); }},
      {41, 0, 0, [object](Machine& m) { EXPECT_EQ(m.u8_at(object + 33), 1); }},
      {0, 0, 0, untouched}, {32, 0, 0, untouched}, {50, 0, 0, untouched},
  };
  for (const Case& c : cases) {
    for (uint32_t k = 0; k < 64; k += 4) mem.write_u32(object + k, 0x11111111);
    // The object is refilled before each case because the previous one may have written to it.
    // This halfword gets its top bit set so that command 40 has something to clear: 0xF111 becomes
    // 0x7111.
    mem.write_u16(object + 14, 0xF111);
    const size_t d0 = destroy.count(), g0 = damage.count();
    mem.write_u32(slot(4) + s::kNext, 0x80300000);
    mem.write_u32(slot(4) + s::kObject, object);
    mem.write_u16(slot(4) + s::kCommand, c.command);
    mem.write_u8(slot(4) + s::kSavedIndex, 3);
    run(sc::kStopScriptSlot, {slot(4)});
    EXPECT_EQ(next(4), 0u) << c.command;
    EXPECT_EQ(destroy.count() - d0, c.destroys) << c.command;
    EXPECT_EQ(damage.count() - g0, c.damages) << c.command;
    if (c.destroys) {
      const gametest::Seen d = destroy.last();
      EXPECT_EQ(std::vector<uint32_t>(d.a, d.a + 3), (std::vector<uint32_t>{object, 0, 255}));
    }
    if (c.damages) {
      const gametest::Seen g = damage.last();
      EXPECT_EQ(std::vector<uint32_t>(g.a, g.a + 3), (std::vector<uint32_t>{object, 10000, 0}));
    }
    c.check(*this);
  }
  // Without an object the slot keeps its script.
  mem.write_u32(slot(4) + s::kNext, 0x80300000);
  mem.write_u32(slot(4) + s::kObject, 0);
  mem.write_u16(slot(4) + s::kCommand, 10);
  run(sc::kStopScriptSlot, {slot(4)});
  EXPECT_EQ(next(4), 0x80300000u);
  EXPECT_EQ(destroy.count(), 2u);
}

// ---- selecting and loading --------------------------------------------------------------------------

TEST_F(Machine, SelectStoresTheRangeAndTheSelectionOfTheBlocksKind) {
  struct Case {
    uint8_t kind;
    bool selected;
    uint32_t selection;  // the MatchSetup word afterwards
  };
  // Kind 255 refuses the block. Kinds 0, 6 and 24 are turned into selections 15, 5 and 25, while
  // 25 and 254 have none of their own and leave the word as it was. In those cases the 16-bit copy
  // is its lower half, 0x0042.
  for (const Case& c : {Case{255, false, 0xAAAA0042}, Case{0, true, 15}, Case{6, true, 5}, Case{24, true, 25},
                        Case{25, true, 0xAAAA0042}, Case{254, true, 0xAAAA0042}}) {
    for (uint8_t front_end : {0, 1}) {
      // Everything the selection may write is put back to a known value first, so a refused block
      // can be told from an accepted one and no case sees what the last one left.
      mem.write_u32(s::kSetupKind, 2);
      mem.write_u32(s::kSetupSelection, 0xAAAA0042);
      mem.write_u32(s::kRangeStart, 0);
      mem.write_u32(s::kRequestedMode, 0);
      mem.write_u32(s::kRequestedState, 0);
      mem.write_u8(s::kReadBlock, 0);
      mem.write_u8(s::kBuffersReady, 1);
      mem.write_u8(s::kFromFrontEnd, front_end);
      Block b;
      b.kind = c.kind;
      b.scripts = {Script().end()};
      select(b);
      const std::string what = std::to_string(c.kind) + "/" + std::to_string(front_end);
      // The ready flag is cleared even for a refused block, whose range and read flag stay 0.
      EXPECT_EQ(u8_at(s::kBuffersReady), 0) << what;
      EXPECT_EQ(mem.read_u32(s::kSetupSelection), c.selection) << what;
      EXPECT_EQ(mem.read_u32(s::kRangeStart), c.selected ? kCartridgeBus + kBlockOffset : 0u) << what;
      EXPECT_EQ(u8_at(s::kReadBlock), c.selected ? 1 : 0) << what;
      if (!c.selected) continue;
      EXPECT_EQ(mem.read_u32(s::kRangeEnd), kCartridgeBus + kBlockOffset + 5) << what;
      EXPECT_EQ(mem.read_u32(s::kRestoreKind), 2u) << what;
      EXPECT_EQ(mem.read_u32(s::kSetupKind), 10u) << what;
      EXPECT_EQ(h(s::kSelection), static_cast<uint16_t>(c.selection)) << what;
      // Only a start from the front end also asks for mode 1 and state 3. Otherwise both requests
      // stay at 0.
      EXPECT_EQ(mem.read_u32(s::kRequestedMode), front_end ? 1u : 0u) << what;
      EXPECT_EQ(mem.read_u32(s::kRequestedState), front_end ? 3u : 0u) << what;
    }
  }
}

// Format numbers from 8 up fall back to the entry of format 0. The aspect constants are distinct,
// from 1.5 to 29.5 in steps of 4, so reading a neighbouring entry would show.
TEST_F(Machine, LoadTakesTheViewFormatAndTheViewScale) {
  struct Case {
    uint8_t format;
    uint32_t list, aspect;
  };
  const std::vector<Case> cases = {
      {0, 0x1000138, 0x80074D1C}, {1, 0x10001E0, 0x80074D00}, {2, 0x1000150, 0x80074D04}, {3, 0x1000168, 0x80074D08},
      {4, 0x1000180, 0x80074D0C}, {5, 0x1000198, 0x80074D10}, {6, 0x10001B0, 0x80074D14}, {7, 0x10001C8, 0x80074D18},
      {8, 0x1000138, 0x80074D1C}, {200, 0x1000138, 0x80074D1C},
  };
  for (uint32_t a = 0x80074D00; a <= 0x80074D1C; a += 4) K(a, static_cast<float>(a - 0x80074D00) + 1.5f);
  // With these constants the view scale is 40 x 0.5 + 3 = 23, and the three wide lists multiply
  // that by 0.75, which gives 17.25. The direct call further down does the same with its own
  // constants: 10 x 2 + 1 = 21, halved to 10.5 for a wide list.
  K(s::kFieldOfView, 40.0f);
  K(0x80074D20, 0.5f);
  K(0x80074D24, 3.0f);
  D(0x80074D28, 0.75);
  for (const Case& c : cases) {
    Block b;
    b.view_format = c.format;
    load(b);
    EXPECT_EQ(mem.read_u32(s::kViewportList), c.list) << int(c.format);
    EXPECT_EQ(mem.read_f32(s::kAspect), mem.read_f32(c.aspect)) << int(c.format);
    const bool wide = c.list == 0x1000150 || c.list == 0x1000168 || c.list == 0x10001E0;
    EXPECT_EQ(mem.read_f32(s::kViewScale), wide ? 17.25f : 23.0f) << int(c.format);
    EXPECT_EQ(mem.read_u32(s::kCameraBlockWord), s::kCameraBlock);
  }
  // setScriptViewScale: the same rule with its own constants.
  K(0x80074490, 2.0f);
  K(0x80074494, 1.0f);
  D(0x80074498, 0.5);
  run(sc::kSetScriptViewScale, {0x1000168, float_bits(10.0f)});
  EXPECT_EQ(mem.read_f32(s::kViewScale), 10.5f);
  run(sc::kSetScriptViewScale, {0x1000138, float_bits(10.0f)});
  EXPECT_EQ(mem.read_f32(s::kViewScale), 21.0f);
}

// The pools are filled with used-looking values first, so the zeros afterwards are the load's
// work. An empty draw list is marked by 255 in its head, because 0 is a valid box index. The two
// overlay buffers come from one stretch of memory, the second directly behind the first.
TEST_F(Machine, LoadFreesTheSlotsAndPoolsAndMarksTheOverlayAssets) {
  for (int i = 0; i < s::kSlotCount; ++i) mem.write_u32(slot(i) + s::kObject, 0x80400000);
  for (uint32_t i = 0; i < 4; ++i) mem.write_u16(s::kMarkers + 16 * i + 14, 0x8000);
  for (uint32_t i = 0; i < 16; ++i) mem.write_u16(s::kTextBoxes + 88 * i + 80, 0xC000);
  mem.write_u32(0x80116860 + 28 * 3 + 0xC, 0x80400000);
  mem.write_u32(0x80117874 + 28 * 13 + 0xC, 0x80400000);
  mem.write_u8(s::kSavedCount, 9);
  load(Block{});
  for (int i = 0; i < s::kSlotCount; ++i) EXPECT_EQ(mem.read_u32(slot(i) + s::kObject), 0u);
  for (uint32_t i = 0; i < 4; ++i) EXPECT_EQ(h(s::kMarkers + 16 * i + 14), 0);
  for (uint32_t i = 0; i < 16; ++i) EXPECT_EQ(h(s::kTextBoxes + 88 * i + 80), 0);
  EXPECT_EQ(u8_at(s::kTextBoxHead), 255);
  EXPECT_EQ(u8_at(s::kSavedCount), 0);
  EXPECT_EQ(mem.read_u32(0x80116860 + 28 * 3 + 0xC), 0u);
  EXPECT_EQ(mem.read_u32(0x80117874 + 28 * 13 + 0xC), 0u);
  const uint32_t first = mem.read_u32(s::kWorkBuffers), second = mem.read_u32(s::kWorkBuffers + 4);
  EXPECT_NE(first, 0u);
  EXPECT_EQ(second, first + s::kWorkBufferBytes);
  EXPECT_EQ(u8_at(s::kBuffersReady), 1);
}

// The multiplication is recorded and not carried out, so this checks only which matrices go in,
// their order and where the product goes. The DrawPass test at the end of the file checks a
// computed product.
TEST_F(Machine, ScriptCameraViewIsTheLookAtTimesTheProjection) {
  Recorder& multiply = fake(0x8009F4B4, "multiplyMatrices");
  mem.write_u32(s::kCameraBlockWord, s::kCameraBlock);
  mem.write_u16(s::kPerspNorm, 0x0321);
  mem.write_u32(s::kViewportList, 0x1000168);
  const uint32_t m = scratch(64), n = scratch(4), c = scratch(4);
  run(sc::kGetScriptCameraView, {m, n, c});
  const gametest::Seen call = multiply.last();
  EXPECT_EQ(std::vector<uint32_t>(call.a, call.a + 3),
            (std::vector<uint32_t>{s::kCameraBlock + 0x48, s::kProjection, m}));
  EXPECT_EQ(h(n), 0x0321);
  EXPECT_EQ(mem.read_u32(c), 0x1000168u);
}

// ---- reads inside the block ---------------------------------------------------------------------------

TEST_F(Machine, LoadAfterAnArenaResetReadsTheRangeAgain) {
  record_handler(sc::kScriptKind1Handler);
  Block b;
  b.scripts = {Script().command(32).wait(100).end()};
  load(b);
  // One read is the header, made by the selection to learn the block's kind. The other is the
  // whole range, made by the load.
  EXPECT_EQ(reads->count(), 2u);  // header and block
  const uint32_t first = block();
  // The follow-on sequence without a reset starts the same block again, without reading it.
  run(sc::kStartLevelScripts);
  EXPECT_EQ(reads->count(), 2u);
  EXPECT_EQ(block(), first);
  // A reset gives the block's memory away: the load reads the range again.
  // The level set-up's own reset, with the rest of the set-up answered by fakes.
  fake(game::scene::kLoadModelPackage);
  fake(game::scene::kLoadWorldPackage);
  for (uint32_t a : {0x8007B020u, 0x8007B030u, 0x8009D144u, 0x80096424u, 0x80095FE0u}) fake(a, "set-up step");
  fake(game::objects::kInitLevelModelRefs);
  fake(game::objects::kLevelPackageRanges);
  fake(game::weapons::kStartTextureImageProcesses);
  for (const game::Service& reset : {sc::kGameArenaReset, sc::kSetupLevelScene}) {
    run(reset);
    EXPECT_EQ(u8_at(s::kReadBlock), 1) << reset.name;
    EXPECT_EQ(u8_at(s::kBuffersReady), 0) << reset.name;
    // Counted after the reset, so that only the load's own read is measured. It is a single read
    // because the range is still selected and the header is not needed again.
    const size_t before = reads->count();
    run(sc::kStartLevelScripts);
    EXPECT_EQ(reads->count(), before + 1) << reset.name;
    EXPECT_EQ(reads->last().a[0], kCartridgeBus + kBlockOffset) << reset.name;
    EXPECT_EQ(command(0), 32) << reset.name;
  }
}

// Two limits are checked here: the header's script count does not start slots beyond the bytes
// present, and a script that runs into the block's end is ended like any other and frees its slot.
TEST_F(Machine, ScriptsRunningOffTheBlockEndThere) {
  record_handler(sc::kScriptKind1Handler);
  Block b;
  b.count = 5;  // claims more scripts than it holds
  Script last = Script().command(32).tick().text("unterminated");
  last.code.pop_back();
  b.scripts = {Script().command(32).wait(100).end(), last};
  load(b);
  EXPECT_EQ(command(0), 32);
  EXPECT_EQ(command(1), 32);
  EXPECT_EQ(next(2), 0u);  // nothing started past the end
  take_ops();
  mem.write_u32(s::kText, 0);
  frame();
  // The unterminated text is read as an end, so its opcode never reaches the handler. The other
  // script of command 32 is still waiting and adds nothing to the list.
  EXPECT_EQ(take_ops()[32], (std::vector<int>{0}));
  EXPECT_EQ(next(1), 0u);
  EXPECT_EQ(mem.read_u32(s::kText), 0u);
}

TEST_F(Machine, ArenaWithoutRoomRefusesTheSelectionAndEndsTheLoad) {
  Block b;
  b.scripts = {Script().command(0).wait(100).end()};
  select(b);
  mem.write_u32(game::scene::arena::kLeft, 8);  // room for the buffers' step to fail, not the block
  mem.write_u8(s::kBuffersReady, 1);
  // The load ends the process, so it is run in a child process and the memory of this test stays
  // as it was for the steps below. The 10 bytes in the message are the 4 of the header, 2 for the
  // command, 3 for the wait and 1 for the end.
  EXPECT_EXIT(run(sc::kStartLevelScripts), testing::ExitedWithCode(1),
              "Event-script block 0xB0500000..0xB050000A \\(10 bytes\\) cannot be loaded: the game arena is exhausted");
  // A header without room: nothing selected.
  mem.write_u32(game::scene::arena::kLeft, 0);
  mem.write_u32(s::kRangeStart, 0);
  mem.write_u32(s::kSetupKind, 2);
  select(b);
  EXPECT_EQ(mem.read_u32(s::kRangeStart), 0u);
  EXPECT_EQ(mem.read_u32(s::kSetupKind), 2u);
}


// ---- under the landed callers ---------------------------------------------------------------------

class Callers : public boottest::BootTest {
 protected:
  // The order counts: fake_all() answers the callees first, and the machine's own functions then
  // take over three of those addresses. The arena is reset before a test selects a block, because
  // the selection needs room there for the header.
  void SetUp() override {
    BootTest::SetUp();
    fake_all();
    boottest::answers()["readControllerMerged"] = kPad;
    // The machine's own functions in place of the frame step's fakes.
    fake(game::callee::kRunEventScripts, "func_800D5508", game::scene::func_800D5508);
    fake(game::callee::kStartLevelScripts, "func_800D4DE0", game::scene::func_800D4DE0);
    fake(game::callee::kStartScriptBlock, "func_800D520C", game::scene::func_800D520C);
    K(s::kFrameTimeScale, 1.0f);
    run(sc::kGameArenaReset);
    gametest::fake_rom_reads(cart);
  }
  void select(const Block& block) {
    const std::vector<uint8_t> b = block.bytes();
    cart.put(kBlockOffset, b);
    run(sc::kStartScriptBlock, {kCartridgeBus + kBlockOffset, kCartridgeBus + kBlockOffset + static_cast<uint32_t>(b.size())});
  }
  // Gives the position of the first call of that name, or the number of calls if there was none. A
  // comparison of two positions therefore needs a check that the later name was called at all, as
  // in the frame test below.
  size_t index_of(const std::string& name) const {
    const auto n = gametest::names();
    return static_cast<size_t>(std::find(n.begin(), n.end(), name) - n.begin());
  }
  testsupport::CartridgeBuilder cart;
};

// The wait of 3 spans two ordinary frames and ends on the third. In the first two the scripts, the
// processes and the overlay run. In the third the run reports the end, and the frame step leaves
// out both the processes and the drawing.
TEST_F(Callers, CutsceneSetUpLoadsTheBlockAndTheFrameStepRunsItBeforeTheProcesses) {
  fake(game::callee::kDrawEventScriptOverlay, "drawEventScriptOverlay", game::scene::drawEventScriptOverlay);
  fake(0x8007AD1C, "appendOverlayDisplayListCall");
  Block b;
  b.scripts = {Script().command(0).wait(3).end()};
  select(b);
  EXPECT_EQ(mem.read_u32(s::kSetupKind), 10u);
  run(game::kSetupGameMode);
  K(s::kFrameTimeScale, 1.0f);  // the set-up restarts the clock
  EXPECT_EQ(mem.read_u16(slot(0) + s::kCommand), 0);
  EXPECT_EQ(mem.read_u32(s::kCameraBlockWord), s::kCameraBlock);

  mem.write_u32(game::flow::kFramesInMode, 5);
  mem.write_u32(game::flow::kCurrentState, 3);
  mem.write_u32(game::flow::kRequestedState, 3);
  mem.write_u32(game::flow::kFramesInState, 5);
  // While the wait runs on: the scripts before the process updates, the overlay in place of the HUD
  // windows, one buffer and then the other.
  for (uint32_t k = 0; k < 2; ++k) {
    // The record is emptied for each frame so that call positions and counts describe that frame
    // alone.
    gametest::calls().clear();
    run(game::kGameFrame);
    EXPECT_LT(index_of("func_800D5508"), index_of("runProcessUpdates"));
    EXPECT_LT(index_of("runProcessUpdates"), gametest::names().size());
    EXPECT_EQ(count("stepHudWindows"), 0u);
    ASSERT_EQ(count("appendOverlayDisplayListCall"), 1u);
    EXPECT_EQ(calls_of("appendOverlayDisplayListCall")[0].a[0], mem.read_u32(s::kWorkBuffers + 4 * k));
  }
  gametest::calls().clear();
  run(game::kGameFrame);  // the camera script ends the sequence
  EXPECT_EQ(count("func_800D5508"), 1u);
  EXPECT_EQ(count("runProcessUpdates"), 0u);
  EXPECT_EQ(count("drawGameFrame"), 0u);
  EXPECT_NE(mem.read_u32(s::kSetupKind), 10u);
}

TEST_F(Callers, DrawPassTakesViewZeroFromTheScriptCamera) {
  for (uint32_t a : {game::kResetFrameDrawQueues, game::kUpdateViewCameras, game::kDrawWorldForViews, 0x800A1FDCu}) {
    fake(a, "draw step");
  }
  std::vector<float> seen_matrix;
  // Stands in for the flush of the model queue to catch the matrix it is given in its second
  // argument. The 16 values are copied at once, while the pass still holds them.
  fake(game::kFlushModelDrawQueue, "flushModelDrawQueue", [&](uint8_t* rdram, quorl_context* ctx) {
    const uint32_t e = quorl::arg_u32(ctx, quorl::r_a1);
    for (uint32_t k = 0; k < 16; ++k) seen_matrix.push_back(game::rdf(rdram, e + 4 * k));
    game::set_v0(ctx, 0xFFFFFFFF);  // ends the pass
  });
  mem.write_u32(s::kSetupKind, 10);
  mem.write_u32(s::kCameraBlockWord, s::kCameraBlock);
  // Steps of 20 bytes walk the diagonal of a 4 x 4 float matrix, one row of 16 plus one column of
  // 4. Twice the identity times three times the identity gives 6 on the diagonal and 0 elsewhere.
  for (uint32_t k = 0; k < 4; ++k) {
    K(s::kCameraBlock + 0x48 + 20 * k, 2.0f);
    K(s::kProjection + 20 * k, 3.0f);
  }
  fake(game::callee::kDrawGameFrame, "drawGameFrame", game::drawGameFrame);
  run(game::callee::kDrawGameFrame);
  // Exactly 16 values mean that the flush was reached once, with a single view. Any other size
  // would make the index loop below meaningless, hence the assertion.
  ASSERT_EQ(seen_matrix.size(), 16u);
  for (uint32_t k = 0; k < 16; ++k) EXPECT_EQ(seen_matrix[k], k % 5 == 0 ? 6.0f : 0.0f) << k;
}

}  // namespace scripts_test
}  // namespace
}  // namespace scripttest
