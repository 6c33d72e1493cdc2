// Element scripts: each element's ElementBehaviour walks a list of ElementCommands, one step per
// frame by the frame delta; the single-command routines and the element callbacks of the scripts.
#include <cstdio>

#include "game/frontend/support.h"
#include "game/frontend/windows.h"
#include "runtime/float_convert.h"

namespace game::frontend {

namespace {

namespace cmd = element_command;
namespace op = script_op;
namespace el = ui_element;
namespace anim = animated_image;

float frame_delta(const uint8_t* rdram) { return rdf(rdram, kFrameDelta); }
uint32_t behaviour_of(const uint8_t* rdram, uint32_t e) { return rd32(rdram, e + el::kBehaviour); }
uint32_t current_of(const uint8_t* rdram, uint32_t b) { return rd32(rdram, b + element_behaviour::kCurrent); }
uint32_t operand_of(const uint8_t* rdram, uint32_t c) { return rd32(rdram, c + cmd::kOperand); }
uint16_t add16(int16_t a, int32_t b) {
  return static_cast<uint16_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}

// Sets the running value of command c of element e as the command starts.
void enter(uint8_t* rdram, quorl_context* ctx, uint32_t e, uint32_t c) {
  const uint32_t o = operand_of(rdram, c);
  switch (rd16(rdram, c + cmd::kOp)) {
    case op::kWait:
    case op::kMoveTo:
    case op::kMoveX:
    case op::kMoveY:
      wr32(rdram, c + cmd::kValue, rd32(rdram, o));
      break;
    case op::kRandomWait: {
      const float low = rdf(rdram, o), high = rdf(rdram, o + 4);
      quorl::set_fpr_f32(ctx, 12, high - low);
      call(rdram, ctx, callee::kRandFloat);
      wrf(rdram, c + cmd::kValue, low + quorl::fpr_f32(ctx, 0));
      break;
    }
    case op::kFall:
      wr32(rdram, c + cmd::kValue, rd32(rdram, o + 4));
      break;
    case op::kAnimate: {
      wrf(rdram, c + cmd::kValue, static_cast<float>(rd16(rdram, o)));
      const uint32_t image = rd32(rdram, e + el::kData);
      wr32(rdram, image + anim::kTimeLeft, rd32(rdram, image + anim::kPeriod));
      wr16(rdram, image + anim::kFrame, 0);
      break;
    }
    default:
      break;
  }
}

// ---- one step of one command; true when the command is done -----------------------------------

bool step_wait(uint8_t* rdram, uint32_t c) {
  float v = rdf(rdram, c + cmd::kValue);
  if (v == 0.0f) return false;  // holds for ever
  v -= frame_delta(rdram);
  wrf(rdram, c + cmd::kValue, v);
  return v <= 0.0f;
}

// The move ops: op 2 moves both axes, op 3 only x, op 4 only y.
bool step_move(uint8_t* rdram, uint32_t e, uint32_t c) {
  const uint16_t which = rd16(rdram, c + cmd::kOp);
  const bool move_x = which == op::kMoveTo || which == op::kMoveX;
  const bool move_y = which == op::kMoveTo || which == op::kMoveY;
  const float dt = frame_delta(rdram);
  const float t = rdf(rdram, c + cmd::kValue) - dt;
  wrf(rdram, c + cmd::kValue, t);
  const uint32_t o = operand_of(rdram, c);
  const int16_t target_x = rds16(rdram, o + 4), target_y = rds16(rdram, o + 6);
  if (t <= 0.0f) {
    if (move_x) wr16(rdram, e + el::kX, static_cast<uint16_t>(target_x));
    if (move_y) wr16(rdram, e + el::kY, static_cast<uint16_t>(target_y));
    return true;
  }
  // The share of the remaining distance that this step covers: the delta over the time that was left.
  const float r = dt / (dt + t);
  auto approach = [&](uint32_t field, int16_t target) {
    const float p = static_cast<float>(rds16(rdram, e + field));
    const float next = p + r * (static_cast<float>(target) - p);
    wr16(rdram, e + field, static_cast<uint16_t>(quorl::trunc_w_s(next)));
  };
  if (move_x) approach(el::kX, target_x);
  if (move_y) approach(el::kY, target_y);
  return false;
}

// The vertical step takes the speed as it is; the speed change and the horizontal step scale with
// the delta.
bool step_fall(uint8_t* rdram, uint32_t e, uint32_t c) {
  const float dt = frame_delta(rdram);
  const float v = rdf(rdram, c + cmd::kValue);
  const uint32_t o = operand_of(rdram, c);
  const int16_t y = static_cast<int16_t>(add16(rds16(rdram, e + el::kY), quorl::trunc_w_s(v)));
  wr16(rdram, e + el::kY, static_cast<uint16_t>(y));
  const float horizontal = static_cast<float>(rds16(rdram, o + 8));
  wr16(rdram, e + el::kX, add16(rds16(rdram, e + el::kX), quorl::trunc_w_s(horizontal * dt)));
  const int16_t floor = rds16(rdram, o + 10);
  if (y < floor) {
    wrf(rdram, c + cmd::kValue, v + dt * rdf(rdram, o));
    return false;
  }
  wr16(rdram, e + el::kY, static_cast<uint16_t>(floor));
  return true;
}

// Each pass over the last frame takes `repeat_step` (a double of the game's data) off the value and
// restarts the animation, but the pass that brings the value to 0 or below ends the command on the
// last frame. A repeat count of 0 restarts for ever.
bool step_animate(uint8_t* rdram, quorl_context* ctx, uint32_t e, uint32_t c, uint32_t repeat_step) {
  const uint32_t image = rd32(rdram, e + el::kData);
  if (call(rdram, ctx, callee::kStepAnimationTimer, {image, float_bits(frame_delta(rdram))}) == 0) return false;
  if (rd16(rdram, operand_of(rdram, c)) == 0) {
    wr16(rdram, image + anim::kFrame, 0);
    return false;
  }
  const float v = static_cast<float>(static_cast<double>(rdf(rdram, c + cmd::kValue)) - rdd(rdram, repeat_step));
  wrf(rdram, c + cmd::kValue, v);
  if (v <= 0.0f) return true;
  wr16(rdram, image + anim::kFrame, 0);
  return false;
}

// Calls the command's function with (a0, e); gives its v0.
uint32_t step_call(uint8_t* rdram, quorl_context* ctx, uint32_t a0, uint32_t e, uint32_t c) {
  return call(rdram, ctx, operand_of(rdram, c), {a0, e});
}

// One step of element e's script as func_800BE0BC takes it. A command that is done makes the next
// one current, enters it and steps it at once, so a chain of commands that finish at once all run
// in this step; the chain's result is 0 whatever its later commands return. A chain is cut after
// kMaxEnteredCommandsPerStep entries: the command reached stays current, entered, for the next step.
int16_t step_script(uint8_t* rdram, quorl_context* ctx, uint32_t def, uint32_t e) {
  int entered = 0;
  for (bool first = true;; first = false) {
    const uint32_t b = behaviour_of(rdram, e);
    if (b == 0) return first ? window_status::kClose : window_status::kStay;
    const uint32_t c = current_of(rdram, b);
    bool done = false;
    switch (rd16(rdram, c + cmd::kOp)) {
      case op::kWait:
      case op::kRandomWait:
        done = step_wait(rdram, c);
        break;
      case op::kMoveTo:
      case op::kMoveX:
      case op::kMoveY:
        done = step_move(rdram, e, c);
        break;
      case op::kFall:
        done = step_fall(rdram, e, c);
        break;
      case op::kAnimate:
        done = step_animate(rdram, ctx, e, c, kAnimateRepeatStep);
        break;
      case op::kCall:
        done = (step_call(rdram, ctx, def, e, c) & 0xFFFF) != 0;
        break;
      case op::kStopClose:
        return first ? window_status::kClose : window_status::kStay;
      case op::kStopCloseChain:
        return first ? window_status::kCloseChain : window_status::kStay;
      default:
        break;  // unknown ops hold for ever
    }
    if (!done) return window_status::kStay;
    wr32(rdram, b + element_behaviour::kCurrent, rd32(rdram, c + cmd::kNext));
    // The next command is entered (func_800BE30C) and stepped in the next turn of the loop.
    const uint32_t nb = behaviour_of(rdram, e);
    if (nb == 0) return window_status::kStay;
    const uint32_t next = current_of(rdram, nb);
    if (next == 0) return window_status::kStay;
    enter(rdram, ctx, e, next);
    if (++entered == kMaxEnteredCommandsPerStep) {
      std::fprintf(stderr,
                   "Element 0x%08X of window 0x%08X: its script entered %d commands in one step; it goes on "
                   "from command 0x%08X in the next step\n",
                   e, def, kMaxEnteredCommandsPerStep, next);
      return window_status::kStay;
    }
  }
}

// The single-command routines: one step of the element's current command without advancing;
// 1 when the element has no behaviour.
template <typename Step>
void step_current(uint8_t* rdram, quorl_context* ctx, uint32_t e, Step step) {
  const uint32_t b = behaviour_of(rdram, e);
  set_v0(ctx, b == 0 ? 1 : step(current_of(rdram, b)));
}

void set_alpha(uint8_t* rdram, quorl_context* ctx, uint8_t alpha) {
  wr8(rdram, rd32(rdram, arg(ctx, 1) + el::kData) + kFillRectAlpha, alpha);
  wr16(rdram, kMenuSignalA, 0);
  wr16(rdram, kMenuSignalB, 0);
  set_v0(ctx, 1);
}

}  // namespace

int16_t step_window_scripts(uint8_t* rdram, quorl_context* ctx, uint32_t def) {
  for (uint32_t e = first_element(rdram, def); !list_end(rdram, e); e += el::kBytes) {
    const uint32_t b = behaviour_of(rdram, e);
    if (b == 0 || current_of(rdram, b) == 0) continue;
    const int16_t r = static_cast<int16_t>(call(rdram, ctx, kStepScript, {def, e}));
    if (r == window_status::kClose || r == window_status::kCloseChain) return r;
  }
  return window_status::kStay;
}

void func_800BE3FC(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t def = arg(ctx, 0);
  Frame frame(rdram, ctx, 0x28);
  for (uint32_t e = first_element(rdram, def); !list_end(rdram, e); e += el::kBytes) {
    const uint32_t b = behaviour_of(rdram, e);
    if (b == 0) continue;
    const uint32_t c = rd32(rdram, b + element_behaviour::kFirst);
    wr32(rdram, b + element_behaviour::kCurrent, c);
    if (c == 0) continue;
    enter(rdram, ctx, e, c);
    call(rdram, ctx, kStepScript, {def, e});
  }
}

void func_800BE30C(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t def = arg(ctx, 0), e = arg(ctx, 1);
  const uint32_t b = behaviour_of(rdram, e);
  if (b == 0) return;
  const uint32_t c = current_of(rdram, b);
  if (c == 0) return;
  Frame frame(rdram, ctx, 0x20);
  enter(rdram, ctx, e, c);
  call(rdram, ctx, kStepScript, {def, e});
}

void func_800BE0BC(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t def = arg(ctx, 0), e = arg(ctx, 1);
  Frame frame(rdram, ctx, 0x28);
  set_v0(ctx, static_cast<uint32_t>(step_script(rdram, ctx, def, e)));
}

void runWindowScripts(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t def = arg(ctx, 0);
  Frame frame(rdram, ctx, 0x20);
  set_v0(ctx, static_cast<uint32_t>(step_window_scripts(rdram, ctx, def)));
}

void stepWaitCommand(uint8_t* rdram, quorl_context* ctx) {
  step_current(rdram, ctx, arg(ctx, 0), [&](uint32_t c) { return step_wait(rdram, c) ? 1u : 0u; });
}

void stepMoveCommand(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t e = arg(ctx, 0);
  step_current(rdram, ctx, e, [&](uint32_t c) { return step_move(rdram, e, c) ? 1u : 0u; });
}

void stepFallCommand(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t e = arg(ctx, 0);
  step_current(rdram, ctx, e, [&](uint32_t c) { return step_fall(rdram, e, c) ? 1u : 0u; });
}

void stepAnimationCommand(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t e = arg(ctx, 0);
  Frame frame(rdram, ctx, 0x20);
  step_current(rdram, ctx, e,
               [&](uint32_t c) { return step_animate(rdram, ctx, e, c, kAnimateRepeatStepSingle) ? 1u : 0u; });
}

void stepCallCommand(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t a0 = arg(ctx, 0), e = arg(ctx, 1);
  Frame frame(rdram, ctx, 0x20);
  step_current(rdram, ctx, e, [&](uint32_t c) { return step_call(rdram, ctx, a0, e, c); });
}

// ---- element callbacks: a0 WindowDef, a1 UiElement --------------------------------------------

void setElementOpaque(uint8_t* rdram, quorl_context* ctx) { set_alpha(rdram, ctx, 255); }
void setElementTransparent(uint8_t* rdram, quorl_context* ctx) { set_alpha(rdram, ctx, 0); }

void menuSignalAValue(uint8_t* rdram, quorl_context* ctx) {
  set_v0(ctx, static_cast<uint32_t>(static_cast<int32_t>(rds16(rdram, kMenuSignalA))));
}
void menuSignalBValue(uint8_t* rdram, quorl_context* ctx) {
  set_v0(ctx, static_cast<uint32_t>(static_cast<int32_t>(rds16(rdram, kMenuSignalB))));
}

void fadeInElement(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t alpha_at = rd32(rdram, arg(ctx, 1) + el::kData) + kFillRectAlpha;
  const uint8_t alpha = rd8(rdram, alpha_at);
  if (alpha == 255) {
    set_v0(ctx, 1);
    return;
  }
  const float s = frame_delta(rdram) * rdf(rdram, kFadeRate);
  if (s + static_cast<float>(alpha) > rdf(rdram, kFadeLimit)) {
    wr8(rdram, alpha_at, 255);
  } else {
    wr8(rdram, alpha_at, static_cast<uint8_t>(alpha + trunc_unsigned(s, rdf(rdram, kFadeSplit))));
  }
  set_v0(ctx, 0);
}

// Counts the current command's value up by a fixed step per call (not by the delta).
void countCommandValue(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t c = current_of(rdram, behaviour_of(rdram, arg(ctx, 1)));
  const float v = rdf(rdram, c + cmd::kValue);
  if (rdf(rdram, kCountLimit) > v) {
    wrf(rdram, c + cmd::kValue, v + rdf(rdram, kCountStep));
    set_v0(ctx, 0);
  } else {
    wrf(rdram, c + cmd::kValue, 0.0f);
    set_v0(ctx, 1);
  }
}

}  // namespace game::frontend
