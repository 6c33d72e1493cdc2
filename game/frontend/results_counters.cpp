// The results windows' counters: the element-script callees that count a score, the two tallies,
// the time and the icon value towards their targets by the front-end frame delta (with the tick
// when a count ends), the done tests and flag setters, and the draw callback of the icon row.
#include <cstdio>

#include "game/frontend/results.h"
#include "game/frontend/support.h"
#include "game/hooks.h"

namespace game::frontend {

namespace {

namespace rs = results;

// The side the window shows: its player halfword.
uint32_t side_of(const uint8_t* rdram, const quorl_context* ctx) { return rd16(rdram, arg(ctx, 0) + window_def::kPlayer); }

float delta(const uint8_t* rdram) { return rdf(rdram, kFrameDelta); }
// The fraction of the step is dropped and not carried to the next frame, so a count moves by whole
// units. `split` is the address of the threshold, not its value, because each counter has its own
// float in the game data.
uint32_t convert(const uint8_t* rdram, float step, uint32_t split) { return trunc_unsigned(step, rdf(rdram, split)); }

void tick(uint8_t* rdram, quorl_context* ctx) { call(rdram, ctx, callee::kPlaySoundCue, {rs::kTickCue}); }

// The element is the script's second argument. Returning 1 at once lets these setters share the
// return convention of the counters, where 1 means the step is finished.
void set_kind(uint8_t* rdram, quorl_context* ctx, uint8_t kind) {
  wr8(rdram, arg(ctx, 1) + ui_element::kKind, kind);
  set_v0(ctx, 1);
}

// `rate` picks a rate together with its matching threshold, while `s` picks the side. v0 stays 0
// while the count runs and becomes 1 in the call that reaches the target. With 950 shown, a target
// of 1000 and a step of 80, the sum 1030 is replaced by 1000. A further call would land here again
// and repeat the cue.
void step_score(uint8_t* rdram, quorl_context* ctx, uint32_t s, int rate) {
  Frame frame(rdram, ctx, 0x18);
  const uint32_t step = convert(rdram, delta(rdram) * rdf(rdram, rs::kScoreRate[rate]), rs::kScoreSplit[rate]);
  const uint32_t shown = rd32(rdram, rs::kScoreShown + 4 * s) + step;
  const uint32_t target = rd32(rdram, rs::kScoreTarget + 4 * s);
  wr32(rdram, rs::kScoreShown + 4 * s, shown);
  if (shown < target) {
    set_v0(ctx, 0);
    return;
  }
  wr32(rdram, rs::kScoreShown + 4 * s, target);
  wr8(rdram, rs::kScoreDone + s, 1);
  tick(rdram, ctx);
  set_v0(ctx, 1);
}

// A 16-bit tally: a step of at least 1 while the frame delta is above 0 (the hook's decision).
void step_tally(uint8_t* rdram, quorl_context* ctx, uint32_t shown_at, uint32_t target_at, uint32_t done_at,
                uint32_t split) {
  Frame frame(rdram, ctx, 0x18);
  // The hook takes the step in v1 and may change it there, so the value has to be placed before
  // the call and read back after it.
  quorl::set_gpr_s32(ctx, quorl::r_v1, convert(rdram, delta(rdram), split));
  force_flag_when_positive_hook(rdram, ctx);
  const uint32_t step = quorl::arg_u32(ctx, quorl::r_v1);
  // The sum is cut to 16 bits, the width of the stored halfword, and compared unsigned with the
  // target.
  const uint16_t shown = static_cast<uint16_t>(rd16(rdram, shown_at) + step);
  const uint16_t target = rd16(rdram, target_at);
  wr16(rdram, shown_at, shown);
  if (shown < target) {
    set_v0(ctx, 0);
    return;
  }
  wr16(rdram, shown_at, target);
  wr8(rdram, done_at, 1);
  tick(rdram, ctx);
  set_v0(ctx, 1);
}

// Tests sides 0 and 1 only, whose done bytes are adjacent. v0 is exactly 1 or 0, whatever non-zero
// value the flags hold.
void both_done(const uint8_t* rdram, quorl_context* ctx, uint32_t flags) {
  set_v0(ctx, rd8(rdram, flags) != 0 && rd8(rdram, flags + 1) != 0 ? 1 : 0);
}

}  // namespace

void setElementKind4(uint8_t* rdram, quorl_context* ctx) { set_kind(rdram, ctx, element_kind::kText); }
void setElementKind8(uint8_t* rdram, quorl_context* ctx) { set_kind(rdram, ctx, element_kind::kValueField); }
void setElementKind5(uint8_t* rdram, quorl_context* ctx) { set_kind(rdram, ctx, element_kind::kTextRight); }
void setElementKind1(uint8_t* rdram, quorl_context* ctx) { set_kind(rdram, ctx, element_kind::kNothing); }

void stepScoreCounter(uint8_t* rdram, quorl_context* ctx) { step_score(rdram, ctx, side_of(rdram, ctx), 0); }
// Always steps side 1, whatever player the window carries, so one window can run both sides'
// counts. The second rate and threshold belong to this variant.
void stepScoreCounter2(uint8_t* rdram, quorl_context* ctx) { step_score(rdram, ctx, 1, 1); }
void scoreCounterDone(uint8_t* rdram, quorl_context* ctx) { set_v0(ctx, rd8(rdram, rs::kScoreDone + side_of(rdram, ctx))); }
void bothScoreCountersDone(uint8_t* rdram, quorl_context* ctx) { both_done(rdram, ctx, rs::kScoreDone); }

void stepTallyA(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t s = side_of(rdram, ctx);
  step_tally(rdram, ctx, rs::kTallyAShown + 2 * s, rs::kTallyATarget + 2 * s, rs::kTallyADone + s, rs::kTallyASplit[0]);
}
void stepTallyA2(uint8_t* rdram, quorl_context* ctx) {
  // Offsets of 2 for the halfwords and 1 for the done byte select side 1, independent of the
  // window.
  step_tally(rdram, ctx, rs::kTallyAShown + 2, rs::kTallyATarget + 2, rs::kTallyADone + 1, rs::kTallyASplit[1]);
}
void tallyADone(uint8_t* rdram, quorl_context* ctx) { set_v0(ctx, rd8(rdram, rs::kTallyADone + side_of(rdram, ctx))); }
void bothTallyADone(uint8_t* rdram, quorl_context* ctx) { both_done(rdram, ctx, rs::kTallyADone); }

void stepTallyB(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t s = side_of(rdram, ctx);
  step_tally(rdram, ctx, rs::kTallyBShown + 2 * s, rs::kTallyBTarget + 2 * s, rs::kTallyBDone + s, rs::kTallyBSplit[0]);
}
void stepTallyB2(uint8_t* rdram, quorl_context* ctx) {
  step_tally(rdram, ctx, rs::kTallyBShown + 2, rs::kTallyBTarget + 2, rs::kTallyBDone + 1, rs::kTallyBSplit[1]);
}
void tallyBDone(uint8_t* rdram, quorl_context* ctx) { set_v0(ctx, rd8(rdram, rs::kTallyBDone + side_of(rdram, ctx))); }
void bothTallyBDone(uint8_t* rdram, quorl_context* ctx) { both_done(rdram, ctx, rs::kTallyBDone); }

void setSideFlag(uint8_t* rdram, quorl_context* ctx) {
  wr8(rdram, rs::kSideFlag + side_of(rdram, ctx), 1);
  set_v0(ctx, 1);
}

void stepTimeCounter(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t s = side_of(rdram, ctx);
  // Larger than the other counters' frames: write_time_text needs room for a stack word in its
  // caller's frame.
  Frame frame(rdram, ctx, 0x20);
  const float speed = static_cast<float>(rds32(rdram, rs::kTimeSpeed));
  // The speed grows with the target, so long times do not take proportionally longer to count. A
  // speed of 300 and a frame delta of 2 give 600 ticks, or 20 seconds of shown time. Only the low
  // 16 bits of the step are used.
  const uint32_t step = convert(rdram, speed * delta(rdram), rs::kTimeSplit) & 0xFFFF;
  const int32_t shown = static_cast<int32_t>(rd32(rdram, rs::kTimeShown + 4 * s) + step);
  const int32_t target = rds32(rdram, rs::kTimeTarget + 4 * s);
  const uint32_t text = rs::kTimeText + rs::kTimeTextBytes * s;
  wr32(rdram, rs::kTimeShown + 4 * s, static_cast<uint32_t>(shown));
  if (shown < target) {
    // The text is rebuilt on each step, in the side's own buffer, so sides counting together do
    // not overwrite each other.
    write_time_text(rdram, ctx, shown, text, rs::kTimeTextBytes);
    set_v0(ctx, 0);
    return;
  }
  wr32(rdram, rs::kTimeShown + 4 * s, static_cast<uint32_t>(target));
  write_time_text(rdram, ctx, target, text, rs::kTimeTextBytes);
  // Unlike the score and tallies, the end of the time count sounds only when the icon stage is
  // enabled. Clearing the drawn count makes drawIconRow treat the first icons as new.
  if (rd8(rdram, rs::kIconStageEnabled) != 0) {
    wr8(rdram, rs::kIconStage, 1);
    wr16(rdram, rs::kIconsDrawn, 0);
    tick(rdram, ctx);
  }
  set_v0(ctx, 1);
}

// Reports the flag that stepTimeCounter raises when the time reaches its target, so a script can
// hold the icons back until then.
void iconStageDone(uint8_t* rdram, quorl_context* ctx) { set_v0(ctx, rd8(rdram, rs::kIconStage)); }
void setResultsFlag(uint8_t* rdram, quorl_context* ctx) {
  wr8(rdram, rs::kResultsFlag, 1);
  set_v0(ctx, 1);
}
void resultsFlag(uint8_t* rdram, quorl_context* ctx) { set_v0(ctx, rd8(rdram, rs::kResultsFlag)); }

// Lowers the icon value to the target less the count-down amount. With a target of 300 and an
// amount of 50 the limit is 250, so 255 less a step of 10 gives 245 and is stored as 250. No cue
// is played here; drawIconRow sounds it when the number of icons changes.
void stepIconCountDown(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t step = convert(rdram, delta(rdram) * rdf(rdram, rs::kIconDownRate), rs::kIconDownSplit);
  // Signed 16-bit arithmetic lets the value pass below zero and still compare correctly with the
  // limit.
  const int16_t value = static_cast<int16_t>(rd16(rdram, rs::kIconValue) - step);
  const int16_t limit = static_cast<int16_t>(rds16(rdram, rs::kIconTarget) - rds16(rdram, rs::kIconCountDown));
  const bool done = value <= limit;
  wr16(rdram, rs::kIconValue, static_cast<uint16_t>(done ? limit : value));
  set_v0(ctx, done ? 1 : 0);
}

// The rising counterpart, with its own rate, ending exactly on the target.
void stepIconCountUp(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t step = convert(rdram, delta(rdram) * rdf(rdram, rs::kIconUpRate), rs::kIconUpSplit);
  const int16_t value = static_cast<int16_t>(rd16(rdram, rs::kIconValue) + step);
  const int16_t target = rds16(rdram, rs::kIconTarget);
  const bool done = value >= target;
  wr16(rdram, rs::kIconValue, static_cast<uint16_t>(done ? target : value));
  set_v0(ctx, done ? 1 : 0);
}

// One icon per 25 of the icon value, in rows that wrap past x = 260. Every icon is counted (the
// tick follows the count), but an icon is drawn only while the frame's buffer has room for it.
void drawIconRow(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t cell = arg(ctx, 0), element = arg(ctx, 2);
  Frame frame(rdram, ctx, 0x28);
  const uint32_t cursor = frame(0x20);
  // The drawing calls get the address of this stack copy of the display list position; the
  // caller's word is updated once, after the last icon.
  wr32(rdram, cursor, rd32(rdram, cell));
  const int16_t left = rds16(rdram, element + ui_element::kX);
  int16_t x = left, y = rds16(rdram, element + ui_element::kY);
  call(rdram, ctx, callee::kSet2DRenderMode, {cursor, 1});
  const uint32_t scale = rd32(rdram, rs::kIconScale);
  // The size needed is the same for each icon, but the room is tested again per icon because
  // drawing moves the cursor.
  const uint64_t need = image_draw_bytes(rdram, rs::kIconImage);
  // Static, so the message is printed at most once per run and not every frame.
  static bool reported = false;
  uint16_t n = 0;
  // A value of 130 gives five icons and leaves 5 over; below 25 there are none.
  for (int16_t v = rds16(rdram, rs::kIconValue); v >= rs::kIconUnit; v = static_cast<int16_t>(v - rs::kIconUnit)) {
    if (display_list_room(rdram, rd32(rdram, cursor)) >= need) {
      call(rdram, ctx, callee::kDrawImage,
           {cursor, rs::kIconImage, static_cast<uint32_t>(static_cast<int32_t>(x)), static_cast<uint32_t>(static_cast<int32_t>(y))},
           {scale, scale});
    } else if (!reported) {
      reported = true;
      std::fprintf(stderr, "Results icon row: icons beyond the room left in the display list are not drawn\n");
    }
    // The position advances for skipped icons too. With a left edge of 100 and a step of 40, icons
    // stand at 100 to 260 and the sixth starts a new row, as 260 itself does not wrap.
    x = static_cast<int16_t>(x + rd16(rdram, rs::kIconColumnStep));
    if (x > rs::kIconRowRight) {
      y = static_cast<int16_t>(y + rd16(rdram, rs::kIconRowStep));
      x = left;
    }
    ++n;
  }
  wr32(rdram, cell, rd32(rdram, cursor));
  // One cue per frame at most, however many icons appeared or vanished since the last draw.
  if (n != rd16(rdram, rs::kIconsDrawn)) {
    wr16(rdram, rs::kIconsDrawn, n);
    tick(rdram, ctx);
  }
}

}  // namespace game::frontend
