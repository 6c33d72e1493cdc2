// The window engine: the slots of the window stack, sub-windows and their parents, the window
// handler's pad input with auto-repeat and locks, element scripts, focus moves, the guards against
// a full stack and endless command chains, and the gameplay frame step reaching resetWindows.
#include <gtest/gtest.h>

#include <algorithm>

#include "game/boot/boot.h"
#include "game/hooks.h"
#include "tests/game/frontend/window_fixture.h"

namespace wintest {
namespace {
namespace windows_test {

using namespace game::frontend;
using Children = std::array<int8_t, 4>;
// Slot 0 is a valid child, so a free entry of a child list is marked by -1 and not by 0.
constexpr Children kNoChildren = {-1, -1, -1, -1};

class Windows : public WindowTest {};

// The flag words are checked whole. Opening gives 0xC1, and the end of the next pass trades bit
// 0x40 for bit 0x02, giving 0x83. A window opened without a handler starts at 0x81, has no 0x40 to
// trade and so stays as it is.
TEST_F(Windows, OpenTakesTheLowestFreeSlotAndItsFirstPassArmsTheHandler) {
  const uint32_t a = place_window({}), b = place_window({}), c = place_window({}), d = place_window({});
  open(a);
  EXPECT_EQ(flags(0), 0xC1);
  EXPECT_EQ(saved_flags(0), 0xC1);
  EXPECT_EQ(parent(0), -1);
  EXPECT_EQ(children(0), kNoChildren);
  EXPECT_EQ(definition(0), a);
  update();
  EXPECT_EQ(flags(0), 0x83);

  open(b, 0, open_mode::kWithoutHandler);
  EXPECT_EQ(flags(1), 0x81);
  EXPECT_EQ(saved_flags(1), 0x81);
  open(c, 0, open_mode::kKeepParentShown);
  update();
  EXPECT_EQ(flags(1), 0x81);  // a mode-3 window never gets a handler
  EXPECT_EQ(flags(2), 0x83);

  // With slot 0 free again, the next window takes it while the higher slots stay busy.
  run(kCloseWindow, {0});
  EXPECT_EQ(flags(0), 0);
  open(d, 0, open_mode::kKeepParentShown);
  EXPECT_EQ(definition(0), d);
  EXPECT_EQ(flags(0), 0xC1);
  EXPECT_EQ(flags(1), 0x81);
  EXPECT_EQ(flags(2), 0x83);
}

// Replacing keeps the place in the tree: the new definition inherits slot 1, its parent 0 and the
// root's child entry, while flags and scripts start over as in a normal opening.
TEST_F(Windows, ReplaceShowsTheNewDefinitionInTheOldSlot) {
  const uint32_t root = place_window({}), menu = place_window({}), gone = place_window({});
  const uint32_t script = place_script({wait(5.0f)});
  const uint32_t next = place_window({.elements = {{.behaviour = place_behaviour(script)}}});
  open(root);
  update();
  open(menu, root, open_mode::kHideParent);
  update();
  ASSERT_EQ(flags(1), 0x83);
  // In this mode the second argument names the window to be replaced, not the parent of the new
  // one.
  open(next, menu, open_mode::kReplace);
  EXPECT_EQ(definition(1), next);
  EXPECT_EQ(flags(1), 0xC1);
  EXPECT_EQ(saved_flags(1), 0xC1);  // as it was at the first opening
  EXPECT_EQ(parent(1), 0);
  EXPECT_EQ(children(0), (Children{1, -1, -1, -1}));
  // Opening already runs one script step, so the wait of 5.0 stands at 4.0 before any update.
  EXPECT_EQ(value(script), 4.0f);  // its scripts started
  // A window that is not open, or none given, is not replaced and nothing opens.
  open(gone, menu, open_mode::kReplace);
  open(gone, 0, open_mode::kReplace);
  for (int s = 0; s < kWindowSlots; ++s) EXPECT_NE(definition(s), gone) << "slot " << s;
  // Slot 2 is the lowest free slot here, so a wrongly opened window would show up in it.
  EXPECT_EQ(flags(2), 0);
}

// The two ways of showing a parent differ in what closing does. A hidden parent (0x80) has its
// scripts rewound to the first command, a shown one (0x81) goes on where it was. Both get 0xC1
// during the pass and 0x83 at its end, so the parent's handler misses the frame in which the child
// closed.
TEST_F(Windows, ClosingASubWindowReArmsItsParent) {
  struct Case {
    uint16_t mode;
    uint16_t parent_while_open;  // A's flags while B is open
    bool rewound;                // A's scripts restart when B closes
  };
  for (const Case& c : {Case{open_mode::kHideParent, 0x80, true}, Case{open_mode::kKeepParentShown, 0x81, false}}) {
    SCOPED_TRACE(c.mode);
    // The slot numbers 0, 1 and 2 used below hold only when each case begins with an empty stack.
    run(kResetWindows);
    const Native a_frame = native("A every frame"), b_frame = native("B every frame"), peek = native("peek");
    const uint32_t script = place_script({wait(3.0f), wait(100.0f)});
    const uint32_t a = place_window(
        {.elements = {{.behaviour = place_behaviour(script)}}, .handlers = {.every_frame = a_frame.vram}});
    const uint32_t b = place_window({.handlers = {.every_frame = b_frame.vram}});
    // The state 0xC1 lasts only until the end of the closing pass. A handler in a later slot than
    // the closing window is the one place where the test can observe it.
    const uint32_t watcher = place_window({.handlers = {.every_frame = peek.vram}});
    const uint32_t e = element(a, 0);

    open(a);   // the wait: 3 - 1
    update();  // - 1 in the update (no handler yet), then the handler is armed
    update();  // the handler's step ends the wait; the second one starts: 100 - 1
    ASSERT_EQ(current(e), command(script, 1));
    ASSERT_EQ(a_frame.rec.count(), 1u);

    open(b, a, c.mode);  // slot 1
    EXPECT_EQ(parent(1), 0);
    EXPECT_EQ(children(0), (Children{1, -1, -1, -1}));
    EXPECT_EQ(flags(0), c.parent_while_open);
    open(watcher, 0, open_mode::kKeepParentShown);  // slot 2: sees A in the middle of the pass
    update();
    EXPECT_EQ(flags(0), c.parent_while_open);
    EXPECT_EQ(a_frame.rec.count(), 1u);  // not handled while B is open
    // A hidden parent's scripts stand still; a shown one's run in the update.
    EXPECT_EQ(value(command(script, 1)), c.rewound ? 99.0f : 98.0f);

    uint16_t seen_flags = 0;
    uint32_t seen_current = 0;
    // The lambda writes to locals of this loop round. It runs again in the last update below, so
    // the seen values are compared before that, and the reset at the head of the next round closes
    // the watcher before the locals could be used after their end.
    peek.rec.does([&](uint8_t*, quorl_context*) {
      seen_flags = flags(0);
      seen_current = current(e);
    });
    b_frame.rec.returns(window_status::kClose);
    update();
    EXPECT_EQ(flags(1), 0);
    EXPECT_EQ(children(0), kNoChildren);
    EXPECT_EQ(seen_flags, 0xC1);
    if (c.rewound) {
      EXPECT_EQ(seen_current, command(script, 0));
      // The rewound script has taken its first step by the time the watcher looks: 3 - 1 = 2. The
      // restart therefore happens inside the closing pass and not at the next update.
      EXPECT_EQ(value(command(script, 0)), 2.0f);
    } else {
      EXPECT_EQ(seen_current, command(script, 1));
      // The shown parent sits in slot 0 and is stepped once more in this pass, 98 - 1 = 97, and
      // closing the child adds no further step.
      EXPECT_EQ(value(command(script, 1)), 97.0f);
    }
    EXPECT_EQ(flags(0), 0x83);
    EXPECT_EQ(a_frame.rec.count(), 1u);  // its handler runs from the next frame
    update();
    EXPECT_EQ(a_frame.rec.count(), 2u);
  }
}

// The chain status is returned by the deepest window, so the close has to climb from slot 2 over
// slot 1 to the root in slot 0 and then come down into the other branch, slot 3. Slot 4 has no
// parent and proves that the close stays within one tree.
TEST_F(Windows, StatusThreeClosesTheWholeTreeInThatPass) {
  const Native deep = native("deep"), sibling = native("sibling"), other = native("other");
  const uint32_t root = place_window({}), middle = place_window({});
  const uint32_t deepest = place_window({.handlers = {.every_frame = deep.vram}});
  const uint32_t second = place_window({.handlers = {.every_frame = sibling.vram}});
  const uint32_t unrelated = place_window({.handlers = {.every_frame = other.vram}});
  open(root);
  update();
  open(middle, root, open_mode::kKeepParentShown);
  update();
  open(deepest, middle, open_mode::kKeepParentShown);  // three levels deep, slot 2
  update();
  open(second, root, open_mode::kKeepParentShown);  // the root's second sub-window, slot 3
  open(unrelated);                                  // slot 4
  update();
  ASSERT_EQ(children(0), (Children{1, 3, -1, -1}));
  ASSERT_EQ(children(1), (Children{2, -1, -1, -1}));
  ASSERT_EQ(flags(2), 0x83);
  ASSERT_EQ(flags(3), 0x83);

  deep.rec.returns(window_status::kCloseChain);
  // The counts are taken as a baseline because the earlier updates may already have run these
  // handlers.
  const size_t sibling_runs = sibling.rec.count(), other_runs = other.rec.count();
  update();
  for (int s = 0; s < 4; ++s) EXPECT_EQ(flags(s), 0) << "slot " << s;
  EXPECT_EQ(sibling.rec.count(), sibling_runs);  // later in the stack, closed before its turn
  EXPECT_EQ(other.rec.count(), other_runs + 1);
  EXPECT_EQ(flags(4), 0x83);

  // Status 1 from a root window changes nothing.
  other.rec.returns(window_status::kClose);
  update();
  EXPECT_EQ(flags(4), 0x83);
}

// Suspending drops bit 0x02 (0x83 to 0x81) while the saved flags still hold 0x83. Resuming does
// not put 0x83 back directly but gives 0xC1, so a resumed window waits for the end of a pass like
// a newly opened one.
TEST_F(Windows, SuspendResumeAndClosingTheChildren) {
  const uint32_t root = place_window({}), a = place_window({}), b = place_window({}), grand = place_window({});
  open(root);
  update();
  open(a, root, open_mode::kKeepParentShown);
  open(b, root, open_mode::kKeepParentShown);
  open(grand, a, open_mode::kKeepParentShown);
  update();
  ASSERT_EQ(flags(3), 0x83);

  run(kSuspendWindow, {grand});
  EXPECT_EQ(flags(3), 0x81);
  EXPECT_EQ(saved_flags(3), 0x83);
  // A pass must not arm the suspended window again; it lacks bit 0x40, so its flags stay at 0x81.
  update();
  EXPECT_EQ(flags(3), 0x81);
  run(kResumeWindow, {grand});
  EXPECT_EQ(flags(3), 0xC1);
  update();
  EXPECT_EQ(flags(3), 0x83);

  // Closing a sub-window re-arms the parent only when no earlier entry of its list is taken.
  ASSERT_EQ(flags(0), 0x81);
  const uint32_t c = place_window({});
  open(c, root, open_mode::kKeepParentShown);  // slot 4, the root's third entry
  // The close routine takes a slot number, whereas suspend, resume and close-children take the
  // address of the window definition.
  run(kCloseWindow, {4});
  EXPECT_EQ(flags(0), 0x81);
  EXPECT_EQ(children(0), (Children{1, 2, -1, -1}));

  // The children's trees close; the window itself keeps its flags and is not re-armed.
  const uint16_t root_flags = flags(0);
  // Slot 3 is a child of slot 1 and not of the root, so its closing shows that whole subtrees go,
  // not just the entries in the root's list.
  run(kCloseChildWindows, {root});
  for (int s = 1; s <= 3; ++s) EXPECT_EQ(flags(s), 0) << "slot " << s;
  EXPECT_EQ(children(0), kNoChildren);
  EXPECT_EQ(flags(0), root_flags);
}

// With a delta of 1.0 a repeat comes on the 11th frame of holding and then every 10 frames. A
// button also fires on the press itself in frame 1 and starts counting after it, hence 1, 12, 22,
// 32. The stick has no such first firing and counts from frame 1, hence 11, 21, 31.
TEST_F(Windows, HeldButtonsAndTheStickRepeat) {
  struct Case {
    const char* name;
    Masks masks;
    uint16_t held;
    int8_t stick_x;
    std::vector<int> frames;
  };
  const Case cases[] = {
      {"button on mask +0", {.next = 0x8000}, 0x8000, 0, {1, 12, 22, 32}},
      {"button on mask +4", {.previous = 0x0004}, 0x0004, 0, {1, 12, 22, 32}},
      {"stick right on mask +24", {.action2 = stick_bit::kRight}, 0, 50, {11, 21, 31}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    run(kResetWindows);
    reset_pad();
    // The repeat state lies outside the window slots. A count carried over from the case before
    // would shift the frames at which this one fires.
    mem.write_u64(kMenuRepeatState, 0);
    // One recorder stands behind both handlers and the third element action, so the loop below can
    // count firings without knowing which mask the case uses.
    const Native fired = native("fired");
    // Element actions are taken from the focused element, so the stick case needs the focus here;
    // the third action belongs to mask action2.
    const uint32_t w = place_window({.elements = {{.style = ui_element::kFocused,
                                                   .behaviour = place_behaviour(0, {0, 0, fired.vram})}},
                                     .masks = c.masks,
                                     .handlers = {.next = fired.vram, .previous = fired.vram}});
    open(w);
    // This pass arms the handler with nothing held, which makes frame 1 of the loop the first one
    // that sees the input.
    update();
    std::vector<int> frames;
    for (int frame = 1; frame <= 32; ++frame) {
      // Setting the same buttons again does not count as a new press, so from the second frame on
      // the button is held and any further firing comes from the repeat.
      set_pad(c.held, c.stick_x);
      const size_t before = fired.rec.count();
      update();
      if (fired.rec.count() > before) frames.push_back(frame);
    }
    EXPECT_EQ(frames, c.frames);
  }
}

// Each case runs one update and compares the complete ordered list of recorded calls, so an extra
// call fails as well as a missing one. The order shown is: per-frame handler, pad read, one input
// path, scripts. The per-frame status 2 and the close by B leave before the scripts are stepped.
TEST_F(Windows, TheWindowHandlerRunsOneInputPathAndHonoursTheLocks) {
  struct Case {
    const char* name;
    uint16_t held;
    // Written to the first menu signal before the update. While it is nonzero the pad is not even
    // read, but the scripts still step.
    uint16_t signal_a;
    uint32_t every_frame_status;
    // Sets the second menu signal from inside the handler, that is, after the masks were already
    // matched for this frame. With A and START held together, the action that START would run is
    // then skipped.
    bool next_sets_signal_b;
    std::vector<std::string> calls;
    bool scripts_step;
    uint16_t flags_after;
  };
  const Case cases[] = {
      {"A matches masks +0 and +4: only handler +4, then the cue", 0x8000, 0, 0, false,
       {"every frame", "readController", "next", "playSoundCue"}, true, 0x83},
      {"START runs the focused element's action after the cue", 0x1000, 0, 0, false,
       {"every frame", "readController", "playSoundCue", "action"}, true, 0x83},
      {"Z runs handler +12 and then the scripts", 0x2000, 0, 0, false,
       {"every frame", "readController", "other"}, true, 0x83},
      {"a menu signal locks every mask", 0xF000, 1, 0, false, {"every frame"}, true, 0x83},
      {"handler +4 that sets a signal stops the actions", 0x9000, 0, 0, true,
       {"every frame", "readController", "next", "playSoundCue"}, true, 0x83},
      {"a per-frame status 2 ends the frame", 0x8000, 0, 2, false, {"every frame"}, false, 0x83},
      {"B without a back handler closes the window", 0x4000, 0, 0, false, {"every frame", "readController"},
       false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    run(kResetWindows);
    reset_pad();
    const Native every = native("every frame"), next = native("next"), previous = native("previous");
    const Native other = native("other"), action = native("action");
    const uint32_t script = place_script({wait(100.0f)});
    // The window under test is a sub-window because a close status from a root window has no
    // effect, and the B case has to see it close.
    const uint32_t root = place_window({});
    const uint32_t w = place_window({
        .elements = {{.behaviour = place_behaviour(script)},
                     {.style = ui_element::kFocused, .behaviour = place_behaviour(0, {action.vram, 0, 0})}},
        .masks = {.next = 0x8000, .previous = 0x8000, .back = 0x4000, .other = 0x2000, .action0 = 0x1000},
        .handlers = {.every_frame = every.vram, .next = next.vram, .previous = previous.vram, .other = other.vram},
    });
    open(root);
    update();
    open(w, root, open_mode::kKeepParentShown);
    update();
    ASSERT_EQ(flags(1), 0x83);

    every.rec.returns(c.every_frame_status);
    if (c.next_sets_signal_b) next.rec.does([this](uint8_t*, quorl_context*) { mem.write_u16(kMenuSignalB, 1); });
    mem.write_u16(kMenuSignalA, c.signal_a);
    set_pad(c.held);
    const float before = value(script);
    // Opening and arming have left calls in the log, so it is emptied to hold just this update.
    // The root contributes nothing, since its handler is off while its sub-window is open.
    gametest::calls().clear();
    update();
    EXPECT_EQ(gametest::names(), c.calls);
    for (const gametest::Seen& s : gametest::calls()) {
      if (s.name == "playSoundCue") {
        EXPECT_EQ(s.a[0], kMenuCue);
      } else if (s.name == "action") {
        EXPECT_EQ(s.a[0], w);
        EXPECT_EQ(s.a[1], element(w, 1));
      }
    }
    EXPECT_EQ(value(script), c.scripts_step ? before - 1.0f : before);
    EXPECT_EQ(flags(1), c.flags_after);
    mem.write_u16(kMenuSignalA, 0);
    mem.write_u16(kMenuSignalB, 0);
  }
}

// Every script is started once and then stepped by hand, with position, current command and
// remaining value compared after each step. Starting includes the first step, so the first
// expectation is checked without a call to step.
TEST_F(Windows, ScriptCommandsStepByTheFrameDelta) {
  struct Expect {
    int16_t x, y;
    int current;        // command index, -1 = the script has ended
    float value = 0;    // of the current command
    int frame = -1;     // of the element's AnimatedImage, -1 = not checked
  };
  struct Case {
    const char* name;
    std::vector<Command> script;
    std::vector<Expect> steps;  // after the start's step, then after each further step
  };
  // The command's value is the speed, and it is added to y before the acceleration is added to it.
  // From -4 the first step gives y = -4 and leaves -3, the next y = -7 and leaves -2, and so on.
  // After nine steps x is 18, y is back at 0 and the speed is 5.
  const std::vector<Expect> fall_steps = [] {
    std::vector<Expect> out;
    int16_t y = 0;
    for (int speed = -4, n = 1; speed <= 4; ++speed, ++n) {
      y = static_cast<int16_t>(y + speed);
      out.push_back({static_cast<int16_t>(2 * n), y, 0, static_cast<float>(speed + 1)});
    }
    out.push_back({20, 3, -1});  // 0 + 5 reaches the floor and is clamped to it
    return out;
  }();
  // A few rows traced with a delta of 1.0. The move to (51, -31) in 2.0 covers half of each
  // distance, 25.5 and -15.5, cut toward zero to 25 and -15. The move of x covers 40 / 4 = 10,
  // then 30 / 3 = 10. The random wait starts at 1.0 + 0.5 and has 0.5 left. In the counted
  // animate, the value drops when the frame wraps from 1 to 0, so 2 lasts two steps and so does 1;
  // the fourth step ends the command and the frame stays at 1.
  const Case cases[] = {
      {"a wait of 1.0 ends in its first step and the next command runs in it", {wait(1.0f), move_x(1.0f, 50)},
       {{50, 0, -1}}},
      {"a wait of 0.0 never ends", {wait(0.0f), move_x(1.0f, 50)}, {{0, 0, 0, 0.0f}, {0, 0, 0, 0.0f}, {0, 0, 0, 0.0f}}},
      {"a move of twice the delta covers half the way, truncated, then snaps", {move_to(2.0f, 51, -31)},
       {{25, -15, 0, 1.0f}, {51, -31, -1}}},
      {"a move of x only leaves y", {move_x(4.0f, 40)}, {{10, 0, 0, 3.0f}, {20, 0, 0, 2.0f}}},
      {"a random wait starts at the minimum plus the draw", {random_wait(1.0f, 3.0f)}, {{0, 0, 0, 0.5f}, {0, 0, -1}}},
      {"a fall speeds up by the acceleration and clamps at the floor", {fall(1.0f, -4.0f, 2, 3)}, fall_steps},
      {"an animate with a count restarts until its value runs out", {animate(2)},
       {{0, 0, 0, 2.0f, 1}, {0, 0, 0, 1.0f, 0}, {0, 0, 0, 1.0f, 1}, {0, 0, -1, 0, 1}}},
      {"an animate with count 0 restarts for ever", {animate(0)},
       {{0, 0, 0, 0.0f, 1}, {0, 0, 0, 0.0f, 0}, {0, 0, 0, 0.0f, 1}, {0, 0, 0, 0.0f, 0}}},
      {"an unknown op holds", {raw_op(12), wait(1.0f)}, {{0, 0, 0}, {0, 0, 0}}},
  };
  // The fake answers 0.5 whatever range it is asked for, so the range itself is checked after the
  // loop from the recorded argument.
  Recorder& random = fake(callee::kRandFloat, "randFloat").returns_float(0.5f);
  // This is the amount each restart of an animation takes off the command's value.
  D(kAnimateRepeatStep, 1.0);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const uint32_t script = place_script(c.script);
    // The image has no time left on its first frame and a period equal to the delta, so each step
    // moves it on by exactly one frame.
    const uint32_t image = place_animated_image({.period = 1.0f, .frame_count = 2});
    const uint32_t w = place_window({.elements = {{.data = image, .behaviour = place_behaviour(script)}}});
    const uint32_t e = element(w, 0);
    run(kStartScripts, {w});
    for (size_t i = 0; i < c.steps.size(); ++i) {
      SCOPED_TRACE(i);
      if (i > 0) {
        EXPECT_EQ(step(w, e), 0);
      }
      const Expect& x = c.steps[i];
      EXPECT_EQ(x_of(e), x.x);
      EXPECT_EQ(y_of(e), x.y);
      // An ended script is recognised by a current command of 0.
      EXPECT_EQ(current(e), x.current < 0 ? 0 : command(script, x.current));
      if (x.current >= 0) {
        EXPECT_EQ(value(command(script, x.current)), x.value);
      }
      if (x.frame >= 0) {
        EXPECT_EQ(mem.read_u16(image + animated_image::kFrame), x.frame);
      }
    }
  }
  EXPECT_EQ(random.last().f12, 2.0f);  // maximum - minimum
}

TEST_F(Windows, AStopOpClosesAHandlerDrivenSubWindowButOnlyStopsAModeThreeWindow) {
  const uint32_t root = place_window({});
  open(root);
  update();
  // The wait goes 2.5, 1.5 at opening, 0.5 in the arming update, and runs out in the first handled
  // update. That leaves the stop op as the current command for the update after it.
  const uint32_t sub = place_window({.elements = {{.behaviour = scripted({wait(2.5f), stop_close()})}}});
  open(sub, root, open_mode::kKeepParentShown);
  update();
  ASSERT_EQ(flags(1), 0x83);
  update();  // the wait ends in the handler's step and the chain reaches op 8: its 1 is not the step's
  EXPECT_EQ(flags(1), 0x83);
  update();  // now the step starts on op 8 and returns 1
  EXPECT_EQ(flags(1), 0);
  EXPECT_EQ(flags(0), 0x83);

  // The stop op is on the banner's first element and this wait on its second, so the wait tells
  // whether an update still gets past the stopped element. It stays at 99 over two updates.
  const uint32_t later = place_script({wait(100.0f)});
  const uint32_t banner = place_window(
      {.elements = {{.behaviour = scripted({stop_close()})}, {.behaviour = place_behaviour(later)}}});
  open(banner, 0, open_mode::kWithoutHandler);
  update();
  update();
  EXPECT_EQ(flags(1), 0x81);
  EXPECT_EQ(value(later), 99.0f);  // stepped only when the window opened
}

// Unlike a normal script step, these routines report a finished command with 1 but leave it
// current. Moving on is left to the caller, which is why the test sets the current command by
// hand.
TEST_F(Windows, SingleCommandRoutinesStepWithoutAdvancing) {
  const Native callee = native("callee");
  // The result needs more than 16 bits, so a return value cut to a halfword (0x2345) would be
  // noticed. The first argument below is likewise an arbitrary number that must arrive in the
  // callee unchanged.
  callee.rec.returns(0x12345);
  const uint32_t script = place_script({move_to(2.0f, 10, 10), call_function(callee.vram)});
  const uint32_t w = place_window({.elements = {{.behaviour = place_behaviour(script)}, {}}});
  const uint32_t e = element(w, 0);
  run(kStartScripts, {w});
  ASSERT_EQ(x_of(e), 5);
  EXPECT_EQ(run(kStepMoveCommand, {e}), 1u);
  EXPECT_EQ(x_of(e), 10);
  EXPECT_EQ(current(e), script);  // done, but still current
  EXPECT_EQ(run(kStepMoveCommand, {element(w, 1)}), 1u);  // no behaviour

  mem.write_u32(mem.read_u32(e + ui_element::kBehaviour) + element_behaviour::kCurrent, command(script, 1));
  EXPECT_EQ(run(kStepCallCommand, {0xABCD, e}), 0x12345u);
  EXPECT_EQ(callee.rec.last().a[0], 0xABCDu);
  EXPECT_EQ(callee.rec.last().a[1], e);
  EXPECT_EQ(current(e), command(script, 1));

  // The animation routine takes its own constant off the value.
  D(kAnimateRepeatStep, 1.0);
  // The two constants differ so that the result tells which one was used: 2.0 - 2.0 leaves 0 and
  // finishes the command, while 2.0 - 1.0 would leave 1.0.
  D(kAnimateRepeatStepSingle, 2.0);
  // Half a unit is left on the last of two frames, so a single step of 1.0 wraps the animation and
  // triggers the deduction.
  const uint32_t image = place_animated_image({.time_left = 0.5f, .frame = 1, .frame_count = 2});
  const uint32_t anim = place_script({animate(2)});
  // The window's scripts are not started here, so neither the value nor the current command is
  // filled in by the engine and both are written directly.
  mem.write_f32(command(anim, 0) + element_command::kValue, 2.0f);
  const uint32_t w2 = place_window({.elements = {{.data = image, .behaviour = place_behaviour(anim)}}});
  const uint32_t e2 = element(w2, 0);
  mem.write_u32(mem.read_u32(e2 + ui_element::kBehaviour) + element_behaviour::kCurrent, anim);
  EXPECT_EQ(run(kStepAnimationCommand, {e2}), 1u);
  EXPECT_EQ(value(anim), 0.0f);
}

TEST_F(Windows, ElementCallbacks) {
  // The alpha callbacks clear the menu signals.
  const uint32_t rect = scratch(16);
  const uint32_t w = place_window({.elements = {{.data = rect}}});
  const uint32_t e = element(w, 0);
  mem.write_u16(kMenuSignalA, 4);
  mem.write_u16(kMenuSignalB, 5);
  EXPECT_EQ(run(kSetElementOpaque, {w, e}), 1u);
  EXPECT_EQ(mem.read_u8(rect + kFillRectAlpha), 255);
  // The two signals are combined with OR, so the check holds only if both are zero.
  EXPECT_EQ(mem.read_u16(kMenuSignalA) | mem.read_u16(kMenuSignalB), 0);
  mem.write_u16(kMenuSignalB, static_cast<uint16_t>(-2));
  // The signal is read as a signed halfword: 0xFFFE comes back widened to 0xFFFFFFFE.
  EXPECT_EQ(run(kMenuSignalBValue, {w, e}), 0xFFFFFFFEu);
  EXPECT_EQ(run(kSetElementTransparent, {w, e}), 1u);
  EXPECT_EQ(mem.read_u8(rect + kFillRectAlpha), 0);
  EXPECT_EQ(mem.read_u16(kMenuSignalB), 0);

  // The fade: s = delta x rate, added with the game's unsigned conversion, or 255 past the limit.
  struct Fade {
    uint8_t alpha;
    float delta, split;
    uint8_t after;
    uint32_t v0;
  };
  K(kFadeRate, 2.0f);
  K(kFadeLimit, 255.0f);
  // Delta 1.5 times rate 2.0 gives s = 3, so 10 becomes 13, and 254 + 3 = 257 is past the limit
  // and becomes 255. Lowering the split from 2^31 to 2.0 sends s through the conversion's branch
  // for large values, where 3 - 2 = 1 is all that reaches the alpha byte: 11. The result is 1 only
  // when the alpha was already 255 on entry, so the call that reaches 255 still returns 0.
  for (const Fade& f : {Fade{10, 1.5f, 2147483648.0f, 13, 0}, Fade{254, 1.5f, 2147483648.0f, 255, 0},
                        Fade{10, 1.5f, 2.0f, 11, 0}, Fade{255, 1.5f, 2147483648.0f, 255, 1}}) {
    SCOPED_TRACE(static_cast<int>(f.alpha));
    mem.write_u8(rect + kFillRectAlpha, f.alpha);
    set_delta(f.delta);
    K(kFadeSplit, f.split);
    EXPECT_EQ(run(kFadeInElement, {w, e}), f.v0);
    EXPECT_EQ(mem.read_u8(rect + kFillRectAlpha), f.after);
  }

  // As a script's call, the counter counts per step, not by the delta, and then ends the command.
  K(kCountLimit, 3.0f);
  K(kCountStep, 1.0f);
  // A delta unlike the count step keeps the two apart: counting by the delta would give 0.25 at
  // the start instead of 1.0.
  set_delta(0.25f);
  const uint32_t script = place_script({call_function(kCountCommandValue), wait(50.0f)});
  const uint32_t counted = place_window({.elements = {{.behaviour = place_behaviour(script)}}});
  const uint32_t ce = element(counted, 0);
  run(kStartScripts, {counted});
  // The start makes the first call, and two steps bring the value to the limit of 3. Reaching the
  // limit does not yet end the command; the call after it resets the value to 0 and lets the
  // script go on to the wait.
  EXPECT_EQ(value(script), 1.0f);
  step(counted, ce);
  step(counted, ce);
  EXPECT_EQ(value(script), 3.0f);
  step(counted, ce);
  EXPECT_EQ(value(script), 0.0f);
  EXPECT_EQ(current(ce), command(script, 1));
}

// Moving the focus transfers bit 0x80 alone: 0x90 turns into 0x10 and the target's 0x10 into 0x90,
// with the other style bits left as they are. An element focused but not selectable (0x80) keeps
// the focus when there is nowhere to go.
TEST_F(Windows, FocusMovesAmongSelectableElements) {
  constexpr uint32_t kNext = kFocusNextSelectable, kPrevious = kFocusPreviousSelectable;
  struct Case {
    const char* name;
    std::vector<uint8_t> styles;
    uint32_t function;
    std::vector<uint8_t> after;
  };
  const Case cases[] = {
      {"next wraps from the last selectable to the first", {0x10, 0, 0x90, 0x01}, kNext, {0x90, 0, 0x10, 0x01}},
      {"next passes over what is not selectable", {0x90, 0x01, 0x10}, kNext, {0x10, 0x01, 0x90}},
      {"previous wraps from the first to the last selectable", {0x90, 0x10, 0x10, 0}, kPrevious, {0x10, 0x10, 0x90, 0}},
      {"previous takes the nearest before", {0x10, 0, 0x10, 0x90}, kPrevious, {0x10, 0, 0x90, 0x10}},
      {"one selectable element keeps the focus (next)", {0, 0x90, 0}, kNext, {0, 0x90, 0}},
      {"one selectable element keeps the focus (previous)", {0, 0x90, 0}, kPrevious, {0, 0x90, 0}},
      {"no selectable element leaves the focus (next)", {0x80, 0, 0x02}, kNext, {0x80, 0, 0x02}},
      {"no selectable element leaves the focus (previous)", {0, 0x80, 0x02}, kPrevious, {0, 0x80, 0x02}},
      {"without a focused element nothing moves", {0x10, 0x10}, kNext, {0x10, 0x10}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<ElementSpec> elements;
    // Elements of style 0 still have the default kind of 1, so they are passed over and do not end
    // the list.
    for (uint8_t s : c.styles) elements.push_back({.style = s});
    const uint32_t w = place_window({.elements = elements});
    run(c.function, {w});
    for (size_t i = 0; i < c.after.size(); ++i) {
      EXPECT_EQ(mem.read_u8(element(w, static_cast<int>(i)) + ui_element::kStyle), c.after[i]) << i;
    }
  }

  // The single finders and the move.
  const uint32_t w = place_window({.elements = {{.style = 0x10}, {}, {.style = 0x90}, {}}});
  const uint32_t first = element(w, 0);
  EXPECT_EQ(run(kFindFocusedElement, {w}), element(w, 2));
  EXPECT_EQ(run(kFindSelectableForward, {element(w, 1)}), element(w, 2));
  // The finders do not wrap; they return 0 at the end of the list. The wrapping seen in the table
  // is done by the routines that move the focus.
  EXPECT_EQ(run(kFindSelectableForward, {element(w, 3)}), 0u);
  // The list has an end record but nothing that marks its start, so the backward search must be
  // given the first element as its lower bound.
  EXPECT_EQ(run(kFindSelectableBackward, {element(w, 1), first}), first);
  EXPECT_EQ(run(kFindSelectableBackward, {first, element(w, 1)}), 0u);  // the start below the first
  run(kMoveFocus, {element(w, 2), first});
  EXPECT_EQ(run(kFindFocusedElement, {w}), first);
  EXPECT_EQ(mem.read_u8(element(w, 2) + ui_element::kStyle), 0x10);
}

TEST_F(Windows, AFullStackRefusesTheTwentyFirstWindow) {
  for (int i = 0; i < kWindowSlots; ++i) open(place_window({}), 0, open_mode::kKeepParentShown);
  const uint32_t extra_script = place_script({wait(5.0f)});
  const uint32_t extra = place_window({.elements = {{.behaviour = place_behaviour(extra_script)}}});
  // A nonzero pattern makes an overwrite with zeros visible too.
  for (uint32_t a = kUiDrawState; a < kUiDrawState + 16; a += 4) mem.write_u32(a, 0x5A5A5A5A);
  // The snapshot covers all the slots and the 16 bytes after them, where a record written to a
  // slot past the last would begin.
  const std::vector<uint8_t> before = mem.read_bytes(kWindowStack, kWindowSlotBytes * kWindowSlots + 16);

  testing::internal::CaptureStderr();
  open(extra, place_window({}), open_mode::kHideParent);
  const std::string log = testing::internal::GetCapturedStderr();
  EXPECT_EQ(mem.read_bytes(kWindowStack, kWindowSlotBytes * kWindowSlots + 16), before);
  // A placed behaviour has no current command, so 0 means that the refused opening did not start
  // the scripts.
  EXPECT_EQ(current(element(extra, 0)), 0u);  // no script started
  // The refusal must be reported in exactly one line, and that line must contain the address of
  // the refused definition.
  EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1);
  char name[16];
  std::snprintf(name, sizeof name, "0x%08X", extra);
  EXPECT_NE(log.find(name), std::string::npos) << log;
}

// In a cyclic script whose waits all end at once, a step would never return without a limit on the
// commands it enters. The test checks that the step stops at the limit, logs one line and leaves a
// command that can be continued normally.
TEST_F(Windows, AnEndlessChainOfFinishedCommandsStopsAtTheCap) {
  const uint32_t script = place_script({wait(1.0f), wait(2.0f), wait(3.0f)}, /*cycle=*/true);
  const uint32_t w = place_window({.elements = {{.behaviour = place_behaviour(script)}}});
  const uint32_t e = element(w, 0);
  run(kStartScripts, {w});  // the first wait ends at once; the second one is left with 1.0
  ASSERT_EQ(current(e), command(script, 1));

  set_delta(1e30f);  // after a long stall every wait ends at once
  testing::internal::CaptureStderr();
  EXPECT_EQ(step(w, e), 0);
  const std::string log = testing::internal::GetCapturedStderr();
  EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1) << log;
  const uint32_t reached = current(e);
  const uint32_t index = (reached - script) / 16;
  // The address is checked before the index is trusted, because the unsigned subtraction above
  // wraps around if the command reached lies below the script.
  ASSERT_TRUE(reached >= script && index < 3 && (reached - script) % 16 == 0) << std::hex << reached;
  // The command reached is entered, to be stepped next time: 256 entries after the second wait.
  EXPECT_EQ(index, (1u + kMaxEnteredCommandsPerStep) % 3);
  // Command n waits n + 1, so a full value of 3.0 shows that the wait was entered but not yet
  // stepped. The normal step below then leaves 2.0, which equals the index.
  EXPECT_EQ(value(reached), static_cast<float>(index + 1));

  set_delta(1.0f);
  EXPECT_EQ(step(w, e), 0);
  EXPECT_EQ(current(e), reached);
  EXPECT_EQ(value(reached), static_cast<float>(index));
}

TEST_F(Windows, TheGameplayFrameStepReachesResetWindows) {
  namespace fl = game::flow;
  namespace st = game::state;
  // The HUD's step is left out: it would draw the windows and flip the buffer parity.
  for (const uint32_t vram : {0x800A1D24u, 0x80098B2Cu, 0x8009B0F0u, 0x800998E8u, 0x80099FE8u,
                              game::callee::kClearPointLights, game::callee::kApplyLevelLighting,
                              kStepHudWindows.vram}) {
    // The other callees of the frame step are replaced by recorders, so the test needs no set-up
    // for them.
    fake(vram, "callee");
  }
  fake_hook(game::begin_game_frame_hook, "begin frame");
  fake_hook(game::yield_while_busy_word_hook, "yield");
  fake_hook(game::end_game_frame_hook, "end frame");
  const uint32_t a = place_window({}), b = place_window({});
  open(a);
  open(b, a, open_mode::kKeepParentShown);
  update();
  ASSERT_NE(flags(0), 0);
  // The parity and both signals start nonzero, so the zeros expected at the end have to come from
  // the reset.
  mem.write_u16(kBufferParity, 1);
  mem.write_u16(kMenuSignalA, 2);
  mem.write_u16(kMenuSignalB, 3);
  // The halves of the 64-bit time differ, so the stored high word 0x12 and low word 0x34567890
  // cannot be swapped unnoticed.
  set_time(0x0000001234567890ull);

  mem.write_u32(fl::kFramesInMode, 5);
  mem.write_u32(fl::kFramesInState, 5);
  mem.write_u32(fl::kCurrentState, 7);
  mem.write_u32(fl::kRequestedState, 7);
  // The reset is reached through the intro: when the timer runs out in this frame, 0.5 - 1.0, the
  // step goes from 2 to 3.
  mem.write_u16(st::kIntroStep, 2);
  mem.write_f32(st::kIntroTimer, 0.5f);  // runs out with the delta of 1.0
  run(game::kGameFrame);

  EXPECT_EQ(mem.read_u16(st::kIntroStep), 3u);
  for (int s = 0; s < kWindowSlots; ++s) EXPECT_EQ(flags(s), 0) << "slot " << s;
  EXPECT_EQ(mem.read_u16(kBufferParity), 0u);
  EXPECT_EQ(mem.read_u16(kMenuSignalA), 0u);
  EXPECT_EQ(mem.read_u16(kMenuSignalB), 0u);
  EXPECT_EQ(mem.read_u32(kFrontEndClockHigh), 0x12u);
  EXPECT_EQ(mem.read_u32(kFrontEndClockLow), 0x34567890u);
}

}  // namespace windows_test
}  // namespace
}  // namespace wintest
