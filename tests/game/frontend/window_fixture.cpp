/*
 * Lays out window definitions, element scripts and model data in the test world's memory, stands
 * in for the callees that supply pad and time, and reads the results back. The command builders
 * write nothing themselves: each returns a Command that place_script turns into memory. The
 * addresses then chain, from place_script to place_behaviour to an ElementSpec to place_window,
 * whose result goes to open or step. Pad and clock state sits in the fixture and reaches the game
 * code when it calls the faked reader or clock.
 */
#include "tests/game/frontend/window_fixture.h"

#include "game/audio/kit/arith64.h"

namespace wintest {

namespace fe = game::frontend;
namespace cmd = fe::element_command;
namespace op = fe::script_op;

namespace {

constexpr uint32_t kPadState = 0x80216DB0;  // where the game's readController leaves the pad

// The callback receives its operand address only when place_script runs, so it must capture its
// values by copy. The function field stays 0 because place_script uses the operand block's address
// instead.
Command with_operand(uint16_t code, std::function<void(gametest::GameWorld&, uint32_t)> operand) {
  return Command{code, std::move(operand), 0};
}

// Operand layout is the float at +0, x at +4 and y at +6. The casts keep the bit pattern of
// negative coordinates: -5 is stored as 0xFFFB, which x_of and y_of would read back as -5.
Command timed(uint16_t code, float duration, int16_t x, int16_t y) {
  return with_operand(code, [=](gametest::GameWorld& w, uint32_t o) {
    w.K(o, duration);
    w.halves(o + 4, {static_cast<uint16_t>(x), static_cast<uint16_t>(y)});
  });
}

}  // namespace

Command wait(float duration) {
  return with_operand(op::kWait, [=](gametest::GameWorld& w, uint32_t o) { w.K(o, duration); });
}
Command random_wait(float minimum, float maximum) {
  return with_operand(op::kRandomWait, [=](gametest::GameWorld& w, uint32_t o) {
    w.K(o, minimum);
    w.K(o + 4, maximum);
  });
}
Command move_to(float duration, int16_t x, int16_t y) { return timed(op::kMoveTo, duration, x, y); }
// move_x and move_y put 0 in the coordinate they don't take, so the operand keeps the same layout
// as move_to.
Command move_x(float duration, int16_t x) { return timed(op::kMoveX, duration, x, 0); }
Command move_y(float duration, int16_t y) { return timed(op::kMoveY, duration, 0, y); }
// Takes 12 bytes of operand, the largest of these builders; place_script gives each operand 16.
Command fall(float acceleration, float start_speed, int16_t horizontal_speed, int16_t floor_y) {
  return with_operand(op::kFall, [=](gametest::GameWorld& w, uint32_t o) {
    w.K(o, acceleration);
    w.K(o + 4, start_speed);
    w.halves(o + 8, {static_cast<uint16_t>(horizontal_speed), static_cast<uint16_t>(floor_y)});
  });
}
Command animate(uint16_t repeats) {
  return with_operand(op::kAnimate, [=](gametest::GameWorld& w, uint32_t o) { w.halves(o, {repeats}); });
}
// Having no operand callback, this command carries the function address directly in its operand
// word.
Command call_function(uint32_t function) { return Command{op::kCall, {}, function}; }
Command stop_close() { return Command{op::kStopClose, {}, 0}; }
Command stop_close_chain() { return Command{op::kStopCloseChain, {}, 0}; }
Command raw_op(uint16_t code) { return Command{code, {}, 0}; }

void WindowTest::SetUp() {
  fake_unbuilt();
  cue = &fake(fe::callee::kPlaySoundCue, "playSoundCue");
  // Edges are worked out per read, not per frame, because previous_held_ advances on each call. If
  // 0x9000 was held and 0x8001 is held now, the pressed word is 0x0001 and the word at 0xC is
  // 0x1000; a second read with the same buttons gives 0 for both.
  pads = &fake(fe::callee::kReadController, "readController").does([this](uint8_t*, quorl_context* ctx) {
    const uint32_t pad = kPadState;
    mem.write_u8(pad + fe::pad_state::kStickX, static_cast<uint8_t>(stick_x_));
    mem.write_u8(pad + fe::pad_state::kStickY, static_cast<uint8_t>(stick_y_));
    mem.write_u32(pad + fe::pad_state::kHeld, held_);
    mem.write_u32(pad + fe::pad_state::kPressed, static_cast<uint16_t>(held_ & ~previous_held_));
    mem.write_u32(pad + 0xC, static_cast<uint16_t>(previous_held_ & ~held_));
    previous_held_ = held_;
    quorl::set_gpr_s32(ctx, quorl::r_v0, pad);
  });
  // A 64-bit result is split over two registers, high word in v0 and low word in v1: a time of
  // 0x100000002 returns 1 and 2.
  clock = &fake(fe::callee::kOsGetTime, "osGetTime").does([this](uint8_t*, quorl_context* ctx) {
    quorl::set_gpr_s32(ctx, quorl::r_v0, static_cast<uint32_t>(time_ >> 32));
    quorl::set_gpr_s32(ctx, quorl::r_v1, static_cast<uint32_t>(time_));
  });
  fake(0x80111AF0, "osViSetSpecialFeatures");
  spy_clock_kit(*this);
  set_delta(1.0f);
}

// Leaves the stream in decimal, whatever base it had before.
std::ostream& operator<<(std::ostream& os, const DlCommand& c) {
  return os << std::hex << "{0x" << c.w0 << ", 0x" << c.w1 << "}" << std::dec;
}

// The doubles are 2^32 and 2^16, placed at the fixed addresses given here. The two 64-bit routines
// are answered by the kit's own functions rather than by canned values.
void spy_clock_kit(gametest::GameWorld& world) {
  world.D(0x800774E0, 4294967296.0);  // the high word's bias
  world.D(0x800774E8, 65536.0);       // the half-word scale
  world.D(0x800774F0, 4294967296.0);  // the low word's bias
  gametest::GameWorld::fake(game::audio::kCompareS64).does(game::kit::compareS64);
  gametest::GameWorld::fake(game::audio::kS64ToFloat).does(game::kit::s64ToFloat);
}

// Builds the chain backwards: the unit type holds a slot number, the slot table entry points to
// the object, the object to the model, and the model to an array of 12-byte parts. The part count
// is stored in one byte, so keep it to 255 or fewer.
uint32_t WindowTest::place_unit_model(int type, uint32_t slot, const std::vector<uint32_t>& meshes) {
  const uint32_t parts = scratch(12 * static_cast<uint32_t>(meshes.size()) + 4);
  for (size_t i = 0; i < meshes.size(); ++i) {
    const uint32_t p = parts + 12 * static_cast<uint32_t>(i);
    // The first two words differ for each part, so a test can tell parts apart: part 2 gets
    // 0x80500002 and 0x80510002.
    words(p, {0x80500000u + static_cast<uint32_t>(i), 0x80510000u + static_cast<uint32_t>(i), meshes[i]});
  }
  const uint32_t model = scratch(8);
  mem.write_u32(model, parts);
  mem.write_u8(model + 4, static_cast<uint8_t>(meshes.size()));
  const uint32_t object = scratch(16);
  mem.write_u32(object, model);
  mem.write_u8(object + 12, 1);
  mem.write_u32(fe::callee::kModelSlotTable + 4 * slot, object);
  mem.write_u32(fe::callee::kUnitTypes + fe::callee::kUnitTypeBytes * static_cast<uint32_t>(type) +
                    fe::kUnitTypeWindowModel,
                slot);
  return object;
}

DrawBuffers WindowTest::place_draw_buffers(uint32_t display_list_bytes, uint32_t matrix_bytes) {
  namespace ds = fe::draw_state;
  // Each pair is one block cut in half, so the second buffer starts exactly where the first ends.
  const uint32_t lists = scratch(2 * display_list_bytes), matrices = scratch(2 * matrix_bytes);
  const DrawBuffers b{{lists, lists + display_list_bytes}, {matrices, matrices + matrix_bytes}};
  words(ds::kDisplayLists, {b.display_lists[0], b.display_lists[1]});
  words(ds::kMatrixBuffers, {b.matrices[0], b.matrices[1]});
  return b;
}

// The end command stops the walk and is not returned. The limit bounds the walk when a list has no
// end command.
std::vector<DlCommand> WindowTest::commands(uint32_t list, size_t limit) const {
  std::vector<DlCommand> out;
  for (uint32_t at = list; out.size() < limit; at += 8) {
    const DlCommand c{mem.read_u32(at), mem.read_u32(at + 4)};
    if (c.w0 == fe::dl::kEnd) break;
    out.push_back(c);
  }
  return out;
}

uint32_t WindowTest::place_script(const std::vector<Command>& commands, bool cycle) {
  const uint32_t first = scratch(16 * static_cast<uint32_t>(commands.size()));
  for (size_t i = 0; i < commands.size(); ++i) {
    const Command& c = commands[i];
    const uint32_t at = command(first, static_cast<int>(i));
    uint32_t operand = c.function;
    if (c.operand) {
      operand = scratch(16);
      c.operand(*this, operand);
    }
    const bool last = i + 1 == commands.size();
    mem.write_u16(at + cmd::kOp, c.op);
    mem.write_u32(at + cmd::kOperand, operand);
    // Links follow the 16-byte spacing of the array. Three commands at 0x100 link to 0x110, then
    // 0x120, and the last to 0, or back to 0x100 when cycle is set.
    mem.write_u32(at + cmd::kNext, last ? (cycle ? first : 0) : at + 16);
  }
  return first;
}

uint32_t WindowTest::place_behaviour(uint32_t first_command, std::array<uint32_t, 3> actions) {
  const uint32_t b = scratch(fe::element_behaviour::kBytes);
  words(b, {first_command, 0, actions[0], actions[1], actions[2]});
  return b;
}

uint32_t WindowTest::place_animated_image(const AnimatedImageSpec& spec) {
  namespace anim = fe::animated_image;
  const uint32_t a = scratch(20);
  K(a + anim::kPeriod, spec.period);
  K(a + anim::kTimeLeft, spec.time_left);
  halves(a + anim::kFrame, {spec.frame, spec.frame_count});
  return a;
}

uint32_t WindowTest::place_window(const WindowSpec& spec) {
  return place_window_at(scratch(fe::window_def::kBytes), spec);
}

// Takes the definition's address from the caller, so a window can be built at a chosen place; the
// element list, masks and handlers still come from scratch.
uint32_t WindowTest::place_window_at(uint32_t w, const WindowSpec& spec) {
  namespace el = fe::ui_element;
  namespace def = fe::window_def;
  // Reserves one element more than the spec lists; the loop leaves that last one unwritten.
  const uint32_t list = scratch(el::kBytes * static_cast<uint32_t>(spec.elements.size() + 1));
  for (size_t i = 0; i < spec.elements.size(); ++i) {
    const ElementSpec& e = spec.elements[i];
    const uint32_t at = list + el::kBytes * static_cast<uint32_t>(i);
    bytes(at, {e.kind, e.style});
    halves(at + el::kX, {static_cast<uint16_t>(e.x), static_cast<uint16_t>(e.y)});
    words(at + el::kData, {e.data, e.behaviour});
  }
  const Masks& m = spec.masks;
  const uint32_t masks = scratch(fe::input_mask::kBytes);
  words(masks, {m.next, m.previous, m.back, m.other, m.action0, m.action1, m.action2});
  const Handlers& h = spec.handlers;
  const uint32_t handlers = scratch(fe::window_handler::kBytes);
  // The order differs from the masks above: there back comes before other, here other comes before
  // back.
  words(handlers, {h.every_frame, h.next, h.previous, h.other, h.back});
  words(w, {spec.hide, list, spec.palette, masks, handlers});
  halves(w + def::kPlayer, {spec.player, static_cast<uint16_t>(spec.x), static_cast<uint16_t>(spec.y)});
  return w;
}

// Goes through the window's own list pointer, with n counted from 0 and not checked against the
// list's length.
uint32_t WindowTest::element(uint32_t window, int n) const {
  return mem.read_u32(window + fe::window_def::kElements) + fe::ui_element::kBytes * static_cast<uint32_t>(n);
}

// Each native takes the next address, 8 bytes on, so no two made by this fixture share one.
Native WindowTest::native(const std::string& name) {
  const uint32_t vram = next_native_;
  next_native_ += 8;
  return Native{vram, fake(vram, name)};
}

void WindowTest::set_pad(uint16_t held, int8_t stick_x, int8_t stick_y) {
  held_ = held;
  stick_x_ = stick_x;
  stick_y_ = stick_y;
}

// Clearing previous_held_ as well matters: with set_pad(0) alone, the next read would report the
// old buttons as released.
void WindowTest::reset_pad() {
  set_pad(0);
  previous_held_ = 0;
}

void WindowTest::open(uint32_t window, uint32_t parent_window, uint16_t mode) {
  run(fe::kOpenWindow, {window, parent_window, mode});
}

int16_t WindowTest::step(uint32_t window, uint32_t e) {
  return static_cast<int16_t>(run(fe::kStepScript, {window, e}));
}

uint16_t WindowTest::flags(int slot) const {
  return mem.read_u16(fe::window_slot(static_cast<uint32_t>(slot)) + fe::window_slot_field::kFlags);
}
uint16_t WindowTest::saved_flags(int slot) const {
  return mem.read_u16(fe::window_slot(static_cast<uint32_t>(slot)) + fe::window_slot_field::kSaved);
}
// The byte is read as signed, so 0xFF comes back as -1; children does the same for its four bytes.
int8_t WindowTest::parent(int slot) const {
  return static_cast<int8_t>(mem.read_u8(fe::window_slot(static_cast<uint32_t>(slot)) + fe::window_slot_field::kParent));
}
std::array<int8_t, 4> WindowTest::children(int slot) const {
  std::array<int8_t, 4> out{};
  const uint32_t s = fe::window_slot(static_cast<uint32_t>(slot)) + fe::window_slot_field::kChildren;
  for (uint32_t k = 0; k < 4; ++k) out[k] = static_cast<int8_t>(mem.read_u8(s + k));
  return out;
}
uint32_t WindowTest::definition(int slot) const {
  return mem.read_u32(fe::window_slot(static_cast<uint32_t>(slot)) + fe::window_slot_field::kDefinition);
}
// Follows the element's behaviour pointer to the command address held there, so the element must
// have been given a behaviour.
uint32_t WindowTest::current(uint32_t e) const {
  return mem.read_u32(mem.read_u32(e + fe::ui_element::kBehaviour) + fe::element_behaviour::kCurrent);
}
int16_t WindowTest::x_of(uint32_t e) const { return static_cast<int16_t>(mem.read_u16(e + fe::ui_element::kX)); }
int16_t WindowTest::y_of(uint32_t e) const { return static_cast<int16_t>(mem.read_u16(e + fe::ui_element::kY)); }

}  // namespace wintest
