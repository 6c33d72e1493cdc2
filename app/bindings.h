#pragma once
// Keyboard and game-controller bindings of the console controller's inputs.
//
// Every binding is a name that SDL2 itself produces and resolves: a keyboard binding is an SDL
// scancode name ("W", "Left Shift"), a controller binding is an SDL game-controller button name
// ("a", "leftshoulder") or one of the ten axis directions ("right_y_negative", "left_trigger").
// Scancodes, axes and buttons are passed as SDL numbers them, as plain integers, so that this
// header does not pull in SDL.
#include <array>
#include <cstddef>
#include <span>
#include <string>
#include <string_view>

namespace app {

// One console input: the key suffix in settings.ini, the overlay's label and the default name.
struct BindingInput {
  const char* file_suffix;
  const char* label;
  const char* default_name;
};

inline constexpr std::size_t keyboard_binding_count = 18;
inline constexpr std::size_t controller_binding_count = 14;

// The 18 keyboard inputs in their fixed order: stick up, down, left, right, A, B, Z, Start, L, R,
// D-pad up, down, left, right, C up, down, left, right.
extern const std::array<BindingInput, keyboard_binding_count> keyboard_binding_inputs;
// The 14 controller inputs in their fixed order: A, B, Z, Start, L, R, D-pad up, down, left,
// right, C up, down, left, right.
extern const std::array<BindingInput, controller_binding_count> controller_binding_inputs;

struct KeyboardBindings {
  std::array<std::string, keyboard_binding_count> names;
  bool operator==(const KeyboardBindings&) const = default;
};

struct ControllerBindings {
  std::array<std::string, controller_binding_count> names;
  bool operator==(const ControllerBindings&) const = default;
};

KeyboardBindings default_keyboard_bindings();
ControllerBindings default_controller_bindings();

// True for the ten axis directions a controller binding may name.
bool is_axis_binding_name(std::string_view name);

// The text the overlay shows on a controller binding's button: fixed labels for the axis
// directions ("Right Stick Up"), the SDL button name with a capital first letter ("Leftshoulder"),
// otherwise the name itself.
std::string binding_label(std::string_view name);

// The name a controller axis movement captures, or empty: axes 0..3 (left x, left y, right x,
// right y) at 16000 or more / -16000 or less, the triggers (4, 5) at 16000 or more.
std::string axis_binding_name(int axis, int value);

// The name a pressed controller button captures (SDL_GameControllerButton numbering), or empty.
std::string button_binding_name(int button);

// Keyboard capture. The overlay walks these SDL scancodes in order and binds the first one pressed;
// Escape and F10 are not among them.
std::span<const int> keyboard_capture_scancodes();

enum class KeyboardCaptureAction {
  keep_waiting,  // not a capturable key (F10 toggles the overlay): the capture stays armed
  cancel,        // the capture ends and the binding stays as it was
  bind,          // the capture ends and `name` becomes the binding
};

struct KeyboardCapture {
  KeyboardCaptureAction action = KeyboardCaptureAction::keep_waiting;
  std::string name;
};

// What pressing the key of SDL scancode `scancode` does to an armed keyboard capture.
KeyboardCapture keyboard_capture_result(int scancode);

}  // namespace app
