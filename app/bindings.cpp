/*
 * Supplies the default bindings and translates between SDL input and the names bindings are stored
 * under. Axis movements, buttons and keys go in as SDL numbers and come out as names;
 * binding_label turns a controller binding's name into the overlay's text. The axis table ties
 * these together: its names must match the strings axis_binding_name returns and the axis names
 * among the controller defaults. The tables are constant, so no function depends on an earlier
 * call to another.
 */
#include "app/bindings.h"

#include <SDL.h>

#include <algorithm>
#include <cctype>

namespace app {

// A row's position is its identity: default_keyboard_bindings copies the third column to the same
// index of `names`. Removing a row without lowering keyboard_binding_count would leave null
// pointers in the last row, and assigning one to a std::string is undefined.
const std::array<BindingInput, keyboard_binding_count> keyboard_binding_inputs = {{
    {"stick_up", "Stick up", "W"},
    {"stick_down", "Stick down", "S"},
    {"stick_left", "Stick left", "A"},
    {"stick_right", "Stick right", "D"},
    {"a", "A button", "X"},
    {"b", "B button", "Z"},
    {"z", "Z trigger", "Left Shift"},
    {"start", "Start", "Return"},
    {"l", "L shoulder", "Q"},
    {"r", "R shoulder", "E"},
    {"dpad_up", "D-pad up", "Up"},
    {"dpad_down", "D-pad down", "Down"},
    {"dpad_left", "D-pad left", "Left"},
    {"dpad_right", "D-pad right", "Right"},
    {"c_up", "C up", "I"},
    {"c_down", "C down", "K"},
    {"c_left", "C left", "J"},
    {"c_right", "C right", "L"},
}};

// The defaults mix two kinds of name: "left_trigger" and the "right_..." directions come from
// axis_directions, the rest are SDL button names. SDL's Y axes grow downwards, so C up is the
// negative direction.
const std::array<BindingInput, controller_binding_count> controller_binding_inputs = {{
    {"a", "A button", "a"},
    {"b", "B button", "x"},
    {"z", "Z trigger", "left_trigger"},
    {"start", "Start", "start"},
    {"l", "L shoulder", "leftshoulder"},
    {"r", "R shoulder", "rightshoulder"},
    {"dpad_up", "D-pad up", "dpup"},
    {"dpad_down", "D-pad down", "dpdown"},
    {"dpad_left", "D-pad left", "dpleft"},
    {"dpad_right", "D-pad right", "dpright"},
    {"c_up", "C up", "right_y_negative"},
    {"c_down", "C down", "right_y_positive"},
    {"c_left", "C left", "right_x_negative"},
    {"c_right", "C right", "right_x_positive"},
}};

KeyboardBindings default_keyboard_bindings() {
  KeyboardBindings bindings;
  for (std::size_t i = 0; i < keyboard_binding_count; ++i) {
    bindings.names[i] = keyboard_binding_inputs[i].default_name;
  }
  return bindings;
}

ControllerBindings default_controller_bindings() {
  ControllerBindings bindings;
  for (std::size_t i = 0; i < controller_binding_count; ++i) {
    bindings.names[i] = controller_binding_inputs[i].default_name;
  }
  return bindings;
}

namespace {

struct AxisDirection {
  const char* name;
  const char* label;
};

// The triggers have one row each because SDL reports them from 0 upwards, while a stick axis has a
// row for each sign. A name changed here must change in axis_binding_name too, or a captured axis
// would no longer be recognised.
constexpr AxisDirection axis_directions[] = {
    {"left_trigger", "Left Trigger"},
    {"right_trigger", "Right Trigger"},
    {"left_x_negative", "Left Stick Left"},
    {"left_x_positive", "Left Stick Right"},
    {"left_y_negative", "Left Stick Up"},
    {"left_y_positive", "Left Stick Down"},
    {"right_x_negative", "Right Stick Left"},
    {"right_x_positive", "Right Stick Right"},
    {"right_y_negative", "Right Stick Up"},
    {"right_y_positive", "Right Stick Down"},
};

// Nearly half of SDL's axis range of 32767, so a stick resting slightly off centre captures
// nothing: 15999 is ignored, 16000 counts.
constexpr int axis_capture_threshold = 16000;

// The scancodes the SDL2 back end of the overlay reports, in the overlay's key order (Tab, the
// arrows, ..., keypad equals), without Escape (it cancels) and F10 (it toggles the overlay).
constexpr int capture_scancodes[] = {
    SDL_SCANCODE_TAB, SDL_SCANCODE_LEFT, SDL_SCANCODE_RIGHT, SDL_SCANCODE_UP, SDL_SCANCODE_DOWN,
    SDL_SCANCODE_PAGEUP, SDL_SCANCODE_PAGEDOWN, SDL_SCANCODE_HOME, SDL_SCANCODE_END,
    SDL_SCANCODE_INSERT, SDL_SCANCODE_DELETE, SDL_SCANCODE_BACKSPACE, SDL_SCANCODE_SPACE,
    SDL_SCANCODE_RETURN,
    SDL_SCANCODE_LCTRL, SDL_SCANCODE_LSHIFT, SDL_SCANCODE_LALT, SDL_SCANCODE_LGUI,
    SDL_SCANCODE_RCTRL, SDL_SCANCODE_RSHIFT, SDL_SCANCODE_RALT, SDL_SCANCODE_RGUI,
    SDL_SCANCODE_APPLICATION,
    SDL_SCANCODE_0, SDL_SCANCODE_1, SDL_SCANCODE_2, SDL_SCANCODE_3, SDL_SCANCODE_4,
    SDL_SCANCODE_5, SDL_SCANCODE_6, SDL_SCANCODE_7, SDL_SCANCODE_8, SDL_SCANCODE_9,
    SDL_SCANCODE_A, SDL_SCANCODE_B, SDL_SCANCODE_C, SDL_SCANCODE_D, SDL_SCANCODE_E,
    SDL_SCANCODE_F, SDL_SCANCODE_G, SDL_SCANCODE_H, SDL_SCANCODE_I, SDL_SCANCODE_J,
    SDL_SCANCODE_K, SDL_SCANCODE_L, SDL_SCANCODE_M, SDL_SCANCODE_N, SDL_SCANCODE_O,
    SDL_SCANCODE_P, SDL_SCANCODE_Q, SDL_SCANCODE_R, SDL_SCANCODE_S, SDL_SCANCODE_T,
    SDL_SCANCODE_U, SDL_SCANCODE_V, SDL_SCANCODE_W, SDL_SCANCODE_X, SDL_SCANCODE_Y,
    SDL_SCANCODE_Z,
    SDL_SCANCODE_F1, SDL_SCANCODE_F2, SDL_SCANCODE_F3, SDL_SCANCODE_F4, SDL_SCANCODE_F5,
    SDL_SCANCODE_F6, SDL_SCANCODE_F7, SDL_SCANCODE_F8, SDL_SCANCODE_F9, SDL_SCANCODE_F11,
    SDL_SCANCODE_F12, SDL_SCANCODE_F13, SDL_SCANCODE_F14, SDL_SCANCODE_F15, SDL_SCANCODE_F16,
    SDL_SCANCODE_F17, SDL_SCANCODE_F18, SDL_SCANCODE_F19, SDL_SCANCODE_F20, SDL_SCANCODE_F21,
    SDL_SCANCODE_F22, SDL_SCANCODE_F23, SDL_SCANCODE_F24,
    SDL_SCANCODE_APOSTROPHE, SDL_SCANCODE_COMMA, SDL_SCANCODE_MINUS, SDL_SCANCODE_PERIOD,
    SDL_SCANCODE_SLASH, SDL_SCANCODE_SEMICOLON, SDL_SCANCODE_EQUALS, SDL_SCANCODE_LEFTBRACKET,
    SDL_SCANCODE_BACKSLASH, SDL_SCANCODE_RIGHTBRACKET, SDL_SCANCODE_GRAVE,
    SDL_SCANCODE_CAPSLOCK, SDL_SCANCODE_SCROLLLOCK, SDL_SCANCODE_NUMLOCKCLEAR,
    SDL_SCANCODE_PRINTSCREEN, SDL_SCANCODE_PAUSE,
    SDL_SCANCODE_KP_0, SDL_SCANCODE_KP_1, SDL_SCANCODE_KP_2, SDL_SCANCODE_KP_3,
    SDL_SCANCODE_KP_4, SDL_SCANCODE_KP_5, SDL_SCANCODE_KP_6, SDL_SCANCODE_KP_7,
    SDL_SCANCODE_KP_8, SDL_SCANCODE_KP_9,
    SDL_SCANCODE_KP_PERIOD, SDL_SCANCODE_KP_DIVIDE, SDL_SCANCODE_KP_MULTIPLY,
    SDL_SCANCODE_KP_MINUS, SDL_SCANCODE_KP_PLUS, SDL_SCANCODE_KP_ENTER, SDL_SCANCODE_KP_EQUALS,
};

}  // namespace

bool is_axis_binding_name(std::string_view name) {
  return std::any_of(std::begin(axis_directions), std::end(axis_directions),
                     [&](const AxisDirection& axis) { return name == axis.name; });
}

// Axis names are tried first, then SDL's button names; a name neither knows, or an empty one,
// comes back unchanged.
std::string binding_label(std::string_view name) {
  for (const AxisDirection& axis : axis_directions) {
    if (name == axis.name) return axis.label;
  }
  // SDL needs a terminated string, which a string_view does not promise.
  const std::string text(name);
  const SDL_GameControllerButton button = SDL_GameControllerGetButtonFromString(text.c_str());
  if (button != SDL_CONTROLLER_BUTTON_INVALID) {
    const char* button_name = SDL_GameControllerGetStringForButton(button);
    if (button_name != nullptr && button_name[0] != '\0') {
      std::string label = button_name;
      // The cast to unsigned char matters: std::toupper is undefined for a negative char.
      label[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(label[0])));
      return label;
    }
  }
  return text;
}

// For example, axis 1 (left Y) at -20000 passes the threshold, is not positive and gives
// "left_y_negative"; at -9000 it gives an empty name.
std::string axis_binding_name(int axis, int value) {
  if (value > -axis_capture_threshold && value < axis_capture_threshold) return {};
  const bool positive = value > 0;
  switch (axis) {
    case SDL_CONTROLLER_AXIS_LEFTX: return positive ? "left_x_positive" : "left_x_negative";
    case SDL_CONTROLLER_AXIS_LEFTY: return positive ? "left_y_positive" : "left_y_negative";
    case SDL_CONTROLLER_AXIS_RIGHTX: return positive ? "right_x_positive" : "right_x_negative";
    case SDL_CONTROLLER_AXIS_RIGHTY: return positive ? "right_y_positive" : "right_y_negative";
    // A trigger has no negative direction, so a large negative value captures nothing.
    case SDL_CONTROLLER_AXIS_TRIGGERLEFT: return positive ? "left_trigger" : "";
    case SDL_CONTROLLER_AXIS_TRIGGERRIGHT: return positive ? "right_trigger" : "";
    default: return {};
  }
}

std::string button_binding_name(int button) {
  // Rejects -1 (SDL's invalid button) and numbers past the last button before the cast to the
  // enum.
  if (button <= SDL_CONTROLLER_BUTTON_INVALID || button >= SDL_CONTROLLER_BUTTON_MAX) return {};
  const char* name = SDL_GameControllerGetStringForButton(static_cast<SDL_GameControllerButton>(button));
  return name != nullptr ? std::string(name) : std::string();
}

// The span views a constant array that lives as long as the program, so callers may keep it.
std::span<const int> keyboard_capture_scancodes() { return capture_scancodes; }

KeyboardCapture keyboard_capture_result(int scancode) {
  if (scancode == SDL_SCANCODE_ESCAPE) return {KeyboardCaptureAction::cancel, {}};
  // F10 and unlisted keys end here; the default KeyboardCapture means keep_waiting with no name.
  if (std::find(std::begin(capture_scancodes), std::end(capture_scancodes), scancode) ==
      std::end(capture_scancodes)) {
    return {};
  }
  const char* name = SDL_GetScancodeName(static_cast<SDL_Scancode>(scancode));
  // SDL gives an empty string for a scancode without a name. Binding it would store a name that
  // leads back to no key, so the capture is cancelled instead.
  if (name == nullptr || name[0] == '\0') return {KeyboardCaptureAction::cancel, {}};
  return {KeyboardCaptureAction::bind, name};
}

}  // namespace app
