// Window input and focus: the handler of a window with an active handler bit, the menu input of
// one player's pad with stick directions and auto-repeat, and the focus moves among selectable
// elements.
#include "game/frontend/support.h"
#include "game/frontend/windows.h"

namespace game::frontend {

namespace {

namespace el = ui_element;
namespace mask = input_mask;
namespace handler = window_handler;
namespace repeat = menu_repeat;

// Turns one player's pad into window actions and keeps the focus bit of an element list.
// runWindowHandler takes a window through its frame: the every-frame function, the input bits,
// next or previous, at most one of element action, other or back, then a script step. The bits
// come from readMenuInput, which merges presses with stick directions and repeats, using sums and
// counters kept per player in console memory. The focus functions change only style bytes, which
// decide whose action a button reaches.
uint8_t style_of(const uint8_t* rdram, uint32_t e) { return rd8(rdram, e + el::kStyle); }
bool selectable(const uint8_t* rdram, uint32_t e) { return (style_of(rdram, e) & el::kSelectable) != 0; }

uint32_t focused_element(const uint8_t* rdram, uint32_t def) {
  for (uint32_t e = first_element(rdram, def); !list_end(rdram, e); e += el::kBytes) {
    if ((style_of(rdram, e) & el::kFocused) != 0) return e;
  }
  return 0;
}

// The bit is cleared before it is set so that a move from an element onto itself keeps the focus:
// style 0x90 goes to 0x10 and back to 0x90.
void move_focus(uint8_t* rdram, uint32_t from, uint32_t to) {
  wr8(rdram, from + el::kStyle, static_cast<uint8_t>(style_of(rdram, from) & ~el::kFocused));
  wr8(rdram, to + el::kStyle, static_cast<uint8_t>(style_of(rdram, to) | el::kFocused));
}

// The first selectable element from `e` to the end of its list, 0 for none.
uint32_t selectable_forward(const uint8_t* rdram, uint32_t e) {
  for (; !list_end(rdram, e); e += el::kBytes) {
    if (selectable(rdram, e)) return e;
  }
  return 0;
}

// The nearest selectable element from `e` down to `first`, both included; 0 for none.
uint32_t selectable_backward(const uint8_t* rdram, uint32_t e, uint32_t first) {
  for (; e >= first; e -= el::kBytes) {
    if (selectable(rdram, e)) return e;
    // Leaves before the unsigned address could wrap below zero. With e = first + 0x10 the
    // difference is 16, so one more round tests `first` itself.
    if (e - first < el::kBytes) break;
  }
  return 0;
}

// A stick axis: the sum of its readings gives a direction bit each time it passes +-500.
uint32_t stick_direction(uint8_t* rdram, uint32_t sum_at, int8_t reading, uint32_t plus, uint32_t minus) {
  int16_t sum = static_cast<int16_t>(rd16(rdram, sum_at) + reading);
  uint32_t bits = 0;
  if (sum > kStickStep) {
    bits = plus;
    sum = static_cast<int16_t>(sum - kStickStep);
  } else if (sum < -kStickStep) {
    bits = minus;
    sum = static_cast<int16_t>(sum + kStickStep);
  }
  wr16(rdram, sum_at, static_cast<uint16_t>(sum));
  return bits;
}

// Auto-repeat of a pair of masks on one counter: `up` counts up while held, `down` counts down; a
// press of either resets the counter, and a count of 11 fires the mask and takes 10 off.
uint32_t auto_repeat(uint8_t* rdram, uint32_t counter_at, uint32_t pressed, uint32_t held, uint32_t up, uint32_t down) {
  int16_t n = rds16(rdram, counter_at);
  if ((pressed & up) != 0) {
    n = 0;
  } else if ((held & up) != 0) {
    n = static_cast<int16_t>(n + 1);
    if (n >= kRepeatDelay) {
      pressed |= up;
      n = static_cast<int16_t>(n - kRepeatPeriod);
    }
  }
  if ((pressed & down) != 0) {
    n = 0;
  } else if ((held & down) != 0) {
    n = static_cast<int16_t>(n - 1);
    if (n <= -kRepeatDelay) {
      pressed |= down;
      n = static_cast<int16_t>(n + kRepeatPeriod);
    }
  }
  wr16(rdram, counter_at, static_cast<uint16_t>(n));
  return pressed;
}

int16_t status_of(uint32_t v0) { return static_cast<int16_t>(v0); }

int16_t handle_window(uint8_t* rdram, quorl_context* ctx, uint32_t def) {
  const uint32_t handlers = rd32(rdram, def + window_def::kHandlers);
  const uint32_t masks = rd32(rdram, def + window_def::kMasks);
  auto function = [&](uint32_t offset) { return rd32(rdram, handlers + offset); };
  auto mask_at = [&](uint32_t offset) { return rd32(rdram, masks + offset); };

  if (const uint32_t every_frame = function(handler::kEveryFrame); every_frame != 0) {
    const int16_t r = status_of(call(rdram, ctx, every_frame, {def}));
    if (r != 0) return r;
  }
  uint32_t input = 0;
  // While the menu is locked readMenuInput is not called, so the stick sums and repeat counters
  // stand still too.
  if (!menu_locked(rdram)) {
    input = call(rdram, ctx, kReadMenuInput,
                 {rd16(rdram, def + window_def::kPlayer), mask_at(mask::kNext), mask_at(mask::kPrevious),
                  mask_at(mask::kAction1)},
                 {mask_at(mask::kAction2)});
  }
  // Next wins when both masks match. The status of either handler is dropped, and the same input
  // bits go on to the actions below.
  if (function(handler::kNext) != 0 && (input & mask_at(mask::kNext)) != 0) {
    call(rdram, ctx, function(handler::kNext), {def});
    call(rdram, ctx, callee::kPlaySoundCue, {kMenuCue});
  } else if (function(handler::kPrevious) != 0 && (input & mask_at(mask::kPrevious)) != 0) {
    call(rdram, ctx, function(handler::kPrevious), {def});
    call(rdram, ctx, callee::kPlaySoundCue, {kMenuCue});
  }

  // A handler above may have set a menu signal: then nothing further fires in this frame.
  struct Action {
    uint32_t mask, slot;
  };
  // Each entry pairs a mask with a byte offset into the element's action words. The focus is
  // looked up in the loop because next or previous may have moved it. A matching mask without an
  // action falls through, so the press can still reach other or back.
  for (const Action a : {Action{mask::kAction0, 0}, Action{mask::kAction1, 4}, Action{mask::kAction2, 8}}) {
    if (menu_locked(rdram)) input = 0;
    if ((input & mask_at(a.mask)) == 0) continue;
    const uint32_t focus = focused_element(rdram, def);
    const uint32_t behaviour = focus == 0 ? 0 : rd32(rdram, focus + el::kBehaviour);
    const uint32_t action = behaviour == 0 ? 0 : rd32(rdram, behaviour + element_behaviour::kActions + a.slot);
    if (action == 0) continue;
    call(rdram, ctx, callee::kPlaySoundCue, {kMenuCue});
    const int16_t r = status_of(call(rdram, ctx, action, {def, focus}));
    // A non-zero status skips the script step; zero lets the scripts decide the window's status.
    if (r != 0) return r;
    return step_window_scripts(rdram, ctx, def);
  }
  if (menu_locked(rdram)) input = 0;
  if (function(handler::kOther) != 0 && (input & mask_at(mask::kOther)) != 0) {
    call(rdram, ctx, function(handler::kOther), {def});
    return step_window_scripts(rdram, ctx, def);
  }
  if (menu_locked(rdram)) input = 0;
  if ((input & mask_at(mask::kBack)) != 0) {
    const uint32_t back = function(handler::kBack);
    // Without a back function the button alone closes the window. With one, only the two close
    // statuses are passed on; any other result still leads to the script step.
    if (back == 0) return window_status::kClose;
    const int16_t r = status_of(call(rdram, ctx, back, {def}));
    if (r == window_status::kClose || r == window_status::kCloseChain) return r;
  }
  return step_window_scripts(rdram, ctx, def);
}

}  // namespace

void runWindowHandler(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t def = arg(ctx, 0);
  Frame frame(rdram, ctx, 0x28);
  set_v0(ctx, static_cast<uint32_t>(static_cast<int32_t>(handle_window(rdram, ctx, def))));
}

void readMenuInput(uint8_t* rdram, quorl_context* ctx) {
  const uint16_t player = static_cast<uint16_t>(arg(ctx, 0));
  const uint32_t next = arg(ctx, 1), previous = arg(ctx, 2), down_action = arg(ctx, 3);
  // The fifth argument lies on the stack, at sp+0x10 on entry under the MIPS calling convention,
  // so it is fetched before the Frame is set up.
  const uint32_t up_action = rd32(rdram, quorl::arg_u32(ctx, quorl::r_sp) + 0x10);
  Frame frame(rdram, ctx, 0x28);
  const uint32_t pad = call(rdram, ctx, callee::kReadController, {player});
  uint32_t pressed = rd32(rdram, pad + pad_state::kPressed);
  const uint32_t held = rd32(rdram, pad + pad_state::kHeld);
  const int8_t stick_x = static_cast<int8_t>(rd8(rdram, pad + pad_state::kStickX));
  const int8_t stick_y = static_cast<int8_t>(rd8(rdram, pad + pad_state::kStickY));

  const uint32_t state = kMenuRepeatState + repeat::kBytes * player;
  const uint32_t wanted = next | previous | down_action | up_action;
  // An axis is summed only when one of the four masks asks for one of its directions; otherwise
  // its stored sum is left alone.
  if ((wanted & (stick_bit::kUp | stick_bit::kDown)) != 0) {
    pressed |= stick_direction(rdram, state + repeat::kStickY, stick_y, stick_bit::kUp, stick_bit::kDown);
  }
  if ((wanted & (stick_bit::kLeft | stick_bit::kRight)) != 0) {
    pressed |= stick_direction(rdram, state + repeat::kStickX, stick_x, stick_bit::kRight, stick_bit::kLeft);
  }
  // Stick bits join `pressed` but not `held`, so they reset a counter without counting on it.
  // Presses outside the four masks are kept in the result, and handle_window relies on that for
  // its back, other and first action masks.
  pressed = auto_repeat(rdram, state + repeat::kCounterB, pressed, held, next, previous);
  pressed = auto_repeat(rdram, state + repeat::kCounterA, pressed, held, up_action, down_action);
  set_v0(ctx, pressed);
}

void findFocusedElement(uint8_t* rdram, quorl_context* ctx) { set_v0(ctx, focused_element(rdram, arg(ctx, 0))); }

void moveFocus(uint8_t* rdram, quorl_context* ctx) { move_focus(rdram, arg(ctx, 0), arg(ctx, 1)); }

void findSelectableBackward(uint8_t* rdram, quorl_context* ctx) {
  set_v0(ctx, selectable_backward(rdram, arg(ctx, 0), arg(ctx, 1)));
}

void findSelectableForward(uint8_t* rdram, quorl_context* ctx) { set_v0(ctx, selectable_forward(rdram, arg(ctx, 0))); }

// Focus moves: with no focused element nothing happens, and a list without a selectable element
// keeps its focus where it is.
void focusPreviousSelectable(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t def = arg(ctx, 0);
  const uint32_t focus = focused_element(rdram, def);
  if (focus == 0) return;
  const uint32_t first = first_element(rdram, def);
  uint32_t target = focus == first ? 0 : selectable_backward(rdram, focus - el::kBytes, first);
  if (target == 0) {
    // Wraps round: the list stores no length, so its last element is found by walking to the end
    // mark. The scan back can reach the focused element itself, which then stays focused.
    uint32_t last = focus;
    while (!list_end(rdram, last + el::kBytes)) last += el::kBytes;
    target = selectable_backward(rdram, last, first);
  }
  if (target != 0) move_focus(rdram, focus, target);
}

void focusNextSelectable(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t def = arg(ctx, 0);
  const uint32_t focus = focused_element(rdram, def);
  if (focus == 0) return;
  uint32_t target = selectable_forward(rdram, focus + el::kBytes);
  // The wrapped search starts at the top and can likewise return the focused element.
  if (target == 0) target = selectable_forward(rdram, first_element(rdram, def));
  if (target != 0) move_focus(rdram, focus, target);
}

}  // namespace game::frontend
