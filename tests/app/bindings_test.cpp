// Key and controller bindings: labels, capture names and the names' round trip through SDL.
#include "app/bindings.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <set>
#include <string>

namespace {
namespace bindings_test {

// Pins three kinds of result: stick directions and triggers get written-out labels, button names
// such as "dpup" only gain a capital first letter, and other text comes back unchanged.
// "Left_Trigger" shows that case matters. Negative y is up, as SDL's stick axes grow downwards.
TEST(Bindings, LabelsOfControllerBindings) {
  const std::pair<const char*, const char*> cases[] = {
      {"right_y_negative", "Right Stick Up"}, {"right_y_positive", "Right Stick Down"},
      {"right_x_negative", "Right Stick Left"}, {"right_x_positive", "Right Stick Right"},
      {"left_y_negative", "Left Stick Up"},   {"left_y_positive", "Left Stick Down"},
      {"left_x_negative", "Left Stick Left"}, {"left_x_positive", "Left Stick Right"},
      {"left_trigger", "Left Trigger"},       {"right_trigger", "Right Trigger"},
      {"leftshoulder", "Leftshoulder"},       {"a", "A"},
      {"back", "Back"},                       {"dpup", "Dpup"},
      {"Left_Trigger", "Left_Trigger"},       {"no such input", "no such input"},
      {"", ""},
  };
  for (const auto& [name, label] : cases) EXPECT_EQ(app::binding_label(name), label) << name;
}

TEST(Bindings, AxisAndButtonCaptureNames) {
  struct Case {
    int axis;
    int value;
    const char* name;
  };
  // The rows sit on both sides of the threshold: 16000 counts and 15999 does not, and likewise
  // -16000 and -15999 on a stick. A trigger has no negative direction, so even -32768 gives an
  // empty name. Axis numbers outside SDL's range, -1 and SDL_CONTROLLER_AXIS_MAX, give one too,
  // even at full deflection.
  const Case cases[] = {
      {SDL_CONTROLLER_AXIS_TRIGGERLEFT, 15999, ""},
      {SDL_CONTROLLER_AXIS_TRIGGERLEFT, 16000, "left_trigger"},
      {SDL_CONTROLLER_AXIS_TRIGGERLEFT, -32768, ""},
      {SDL_CONTROLLER_AXIS_TRIGGERRIGHT, 32767, "right_trigger"},
      {SDL_CONTROLLER_AXIS_RIGHTX, -16000, "right_x_negative"},
      {SDL_CONTROLLER_AXIS_RIGHTX, -15999, ""},
      {SDL_CONTROLLER_AXIS_RIGHTX, 16000, "right_x_positive"},
      {SDL_CONTROLLER_AXIS_RIGHTY, -32768, "right_y_negative"},
      {SDL_CONTROLLER_AXIS_RIGHTY, 20000, "right_y_positive"},
      {SDL_CONTROLLER_AXIS_LEFTX, -16000, "left_x_negative"},
      {SDL_CONTROLLER_AXIS_LEFTX, 16000, "left_x_positive"},
      {SDL_CONTROLLER_AXIS_LEFTY, -16001, "left_y_negative"},
      {SDL_CONTROLLER_AXIS_LEFTY, 16000, "left_y_positive"},
      {SDL_CONTROLLER_AXIS_LEFTY, 0, ""},
      {SDL_CONTROLLER_AXIS_MAX, 32767, ""},
      {-1, 32767, ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(app::axis_binding_name(c.axis, c.value), c.name) << c.axis << " " << c.value;
  }
  EXPECT_EQ(app::button_binding_name(SDL_CONTROLLER_BUTTON_A), "a");
  EXPECT_EQ(app::button_binding_name(SDL_CONTROLLER_BUTTON_LEFTSHOULDER), "leftshoulder");
  // These two values lie just below and just above SDL's valid buttons, so both ends of the range
  // are covered.
  EXPECT_EQ(app::button_binding_name(SDL_CONTROLLER_BUTTON_INVALID), "");
  EXPECT_EQ(app::button_binding_name(SDL_CONTROLLER_BUTTON_MAX), "");
}

// A key press has three outcomes: bind with the key's SDL name, cancel for Escape, or keep waiting
// for keys that are not offered, such as F10 and Mute.
TEST(Bindings, KeyboardCapture) {
  using app::KeyboardCaptureAction;
  const auto shift = app::keyboard_capture_result(SDL_SCANCODE_LSHIFT);
  EXPECT_EQ(shift.action, KeyboardCaptureAction::bind);
  EXPECT_EQ(shift.name, "Left Shift");
  EXPECT_EQ(app::keyboard_capture_result(SDL_SCANCODE_ESCAPE).action, KeyboardCaptureAction::cancel);
  EXPECT_EQ(app::keyboard_capture_result(SDL_SCANCODE_F10).action,
            KeyboardCaptureAction::keep_waiting);
  EXPECT_EQ(app::keyboard_capture_result(SDL_SCANCODE_MUTE).action,
            KeyboardCaptureAction::keep_waiting);
  EXPECT_EQ(app::keyboard_capture_result(SDL_SCANCODE_KP_EQUALS).name, "Keypad =");
  EXPECT_EQ(app::keyboard_capture_result(SDL_SCANCODE_F24).name, "F24");

  // The table: Tab first, keypad equals last, digits and letters whole, F1..F24 but F10.
  const auto table = app::keyboard_capture_scancodes();
  // Fatal on a mismatch, because front() and back() below need a table that is not empty.
  ASSERT_EQ(table.size(), 115u);
  EXPECT_EQ(table.front(), SDL_SCANCODE_TAB);
  EXPECT_EQ(table.back(), SDL_SCANCODE_KP_EQUALS);
  std::set<int> seen(table.begin(), table.end());
  // The set drops duplicates, so equal sizes mean no scancode is listed twice.
  EXPECT_EQ(seen.size(), table.size());
  EXPECT_EQ(seen.count(SDL_SCANCODE_ESCAPE), 0u);
  EXPECT_EQ(seen.count(SDL_SCANCODE_F10), 0u);
  // SDL numbers A to Z, then 1 to 9, then 0 without a gap, so this one range covers all 36 keys.
  for (int sc = SDL_SCANCODE_A; sc <= SDL_SCANCODE_0; ++sc) EXPECT_EQ(seen.count(sc), 1u) << sc;
  // F11 and F9 frame the gap left by F10. F13 is checked besides F12 because SDL's numbers for F13
  // onwards do not continue from F12.
  for (int sc : {SDL_SCANCODE_F1, SDL_SCANCODE_F9, SDL_SCANCODE_F11, SDL_SCANCODE_F12,
                 SDL_SCANCODE_F13, SDL_SCANCODE_KP_0, SDL_SCANCODE_KP_9, SDL_SCANCODE_APPLICATION,
                 SDL_SCANCODE_RGUI, SDL_SCANCODE_NUMLOCKCLEAR, SDL_SCANCODE_GRAVE}) {
    EXPECT_EQ(seen.count(sc), 1u) << sc;
  }
  for (int sc : table) {
    const auto capture = app::keyboard_capture_result(sc);
    EXPECT_EQ(capture.action, KeyboardCaptureAction::bind) << sc;
    // The captured name must lead back to the same scancode; an empty name, or one shared with an
    // earlier key, would resolve to something else and fail here.
    EXPECT_EQ(SDL_GetScancodeFromName(capture.name.c_str()), sc) << capture.name;
  }
}

TEST(Bindings, DefaultsAndTheirNamesResolveThroughSdl) {
  const app::KeyboardBindings keyboard = app::default_keyboard_bindings();
  // The exact count also guards the fixed indexes below, the highest of which is 17.
  ASSERT_EQ(keyboard.names.size(), 18u);
  EXPECT_EQ(keyboard.names[0], "W");
  EXPECT_EQ(keyboard.names[6], "Left Shift");
  EXPECT_EQ(keyboard.names[17], "L");
  for (const std::string& name : keyboard.names) {
    const SDL_Scancode sc = SDL_GetScancodeFromName(name.c_str());
    ASSERT_NE(sc, SDL_SCANCODE_UNKNOWN) << name;
    // SDL looks names up without regard to case, so the way back pins the spelling: "left shift"
    // would resolve but return as "Left Shift".
    EXPECT_EQ(SDL_GetScancodeName(sc), name);
  }
  const app::ControllerBindings controller = app::default_controller_bindings();
  ASSERT_EQ(controller.names.size(), 14u);
  EXPECT_EQ(controller.names[1], "x");
  EXPECT_EQ(controller.names[10], "right_y_negative");
  for (const std::string& name : controller.names) {
    // Axis names such as "right_y_negative" are not SDL button strings and would fail the lookup
    // below.
    if (app::is_axis_binding_name(name)) continue;
    const SDL_GameControllerButton button = SDL_GameControllerGetButtonFromString(name.c_str());
    ASSERT_NE(button, SDL_CONTROLLER_BUTTON_INVALID) << name;
    EXPECT_EQ(app::button_binding_name(button), name);
  }
  // Fixed positions pin the order of the input tables, since an entry inserted earlier would shift
  // these. The std::string makes this a comparison of text, not of pointers, even where a field is
  // a C string.
  EXPECT_EQ(app::keyboard_binding_inputs[8].file_suffix, std::string("l"));
  EXPECT_EQ(app::keyboard_binding_inputs[10].label, std::string("D-pad up"));
  EXPECT_EQ(app::controller_binding_inputs[2].label, std::string("Z trigger"));
}

}  // namespace bindings_test
}  // namespace
