#include "app/input_callbacks.h"

#include <SDL.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <unordered_map>

#include "app/frame_events.h"
#include "app/host_services.h"
#include "app/live_settings.h"
#include "app/startup.h"
#include "platform/safe_write.h"

namespace app {

std::array<std::atomic<float>, 4> turret_axes{};
std::atomic<bool> mouse_turret_captured{false};
std::array<std::atomic<uint16_t>, 2> online_turrets{};

uint16_t turret_bits::of(bool active, float axis) {
  if (axis > 0.0f) return right;
  if (axis < 0.0f) return left;
  return active ? held : 0;
}

namespace {

// The console buttons of the 14 controller bindings and of keyboard bindings 4..17, in their
// common order: A, B, Z, Start, L, R, D-pad up, down, left, right, C up, down, left, right.
constexpr uint16_t binding_buttons[14] = {
    pad::a,    pad::b,       pad::z,         pad::start,     pad::l,
    pad::r,    pad::dpad_up, pad::dpad_down, pad::dpad_left, pad::dpad_right,
    pad::c_up, pad::c_down,  pad::c_left,    pad::c_right};
constexpr size_t c_left_binding = 12;
constexpr size_t c_right_binding = 13;

// Keyboard bindings 0..3 move the stick: up, down, left, right.
constexpr size_t stick_up_key = 0, stick_down_key = 1, stick_left_key = 2, stick_right_key = 3;
constexpr size_t first_button_key = 4;

// The scancodes of the keyboard bindings whose key name SDL does not know.
constexpr std::array<int, keyboard_binding_count> default_scancodes = {
    SDL_SCANCODE_W,  SDL_SCANCODE_S,      SDL_SCANCODE_A,      SDL_SCANCODE_D,     SDL_SCANCODE_X,
    SDL_SCANCODE_Z,  SDL_SCANCODE_LSHIFT, SDL_SCANCODE_RETURN, SDL_SCANCODE_Q,     SDL_SCANCODE_E,
    SDL_SCANCODE_UP, SDL_SCANCODE_DOWN,   SDL_SCANCODE_LEFT,   SDL_SCANCODE_RIGHT, SDL_SCANCODE_I,
    SDL_SCANCODE_K,  SDL_SCANCODE_J,      SDL_SCANCODE_L};

constexpr int axis_threshold = 16000;
constexpr float axis_scale = 1.0f / 32767.0f;  // the float nearest to 1/32767
constexpr float mouse_turret_scale = 0.025f;
constexpr uint32_t rumble_ms = 250;

struct AxisDirection {
  const char* name;
  SDL_GameControllerAxis axis;
  bool positive;
};
constexpr AxisDirection axis_directions[] = {
    {"left_trigger", SDL_CONTROLLER_AXIS_TRIGGERLEFT, true},
    {"right_trigger", SDL_CONTROLLER_AXIS_TRIGGERRIGHT, true},
    {"left_x_negative", SDL_CONTROLLER_AXIS_LEFTX, false},
    {"left_x_positive", SDL_CONTROLLER_AXIS_LEFTX, true},
    {"left_y_negative", SDL_CONTROLLER_AXIS_LEFTY, false},
    {"left_y_positive", SDL_CONTROLLER_AXIS_LEFTY, true},
    {"right_x_negative", SDL_CONTROLLER_AXIS_RIGHTX, false},
    {"right_x_positive", SDL_CONTROLLER_AXIS_RIGHTX, true},
    {"right_y_negative", SDL_CONTROLLER_AXIS_RIGHTY, false},
    {"right_y_positive", SDL_CONTROLLER_AXIS_RIGHTY, true},
};

// The scripted input of the headless online host, by poll count (ranges inclusive).
struct ScriptRow {
  uint32_t first;
  uint32_t last;
  uint16_t buttons;
  int8_t x;
  int8_t y;
};
constexpr ScriptRow headless_script[] = {
    {142, 146, pad::a, 0, 0},         {291, 294, pad::a, 0, 0},
    {384, 386, pad::dpad_down, 0, 0}, {401, 404, pad::dpad_right, 0, 0},
    {413, 416, pad::dpad_up, 0, 0},   {432, 434, pad::a, 0, 0},
    {484, 487, pad::a, 0, 0},         {499, 501, pad::a, 0, 0},
    {557, 560, pad::a, 0, 0},         {564, 578, 0, 0, 127},
};

struct PadState {
  uint16_t buttons = 0;
  float x = 0.0f;
  float y = 0.0f;
};

bool sdl_key_down(int scancode) {
  int count = 0;
  const Uint8* keys = SDL_GetKeyboardState(&count);
  return keys != nullptr && scancode > 0 && scancode < count && keys[scancode] != 0;
}
uint32_t sdl_mouse_buttons() { return SDL_GetMouseState(nullptr, nullptr); }
int sdl_take_motion_x() {
  int dx = 0;
  SDL_GetRelativeMouseState(&dx, nullptr);
  return dx;
}
void sdl_set_relative_mode(bool on) { SDL_SetRelativeMouseMode(on ? SDL_TRUE : SDL_FALSE); }

constexpr KeyboardMouse sdl_keyboard_mouse{sdl_key_down, sdl_mouse_buttons, sdl_take_motion_x,
                                           sdl_set_relative_mode};

// Guarded by settings_mutex.
struct InputState {
  std::array<int, keyboard_binding_count> key_map = default_scancodes;
  uint32_t polls_since_start = 0;  // the running count of headless-online polls
  uint32_t poll_counter = 0;       // this poll's number in that count
};
InputState input_state;

std::atomic<const KeyboardMouse*> keyboard_mouse{&sdl_keyboard_mouse};
// The local input of this controller read was already handed to the online exchange.
std::atomic<bool> input_exchange_done{false};
// What the pad reads want of SDL's relative mouse mode, and what the main thread last set.
std::atomic<bool> relative_mouse_wanted{false};
bool relative_mouse_applied = false;

void release_mouse() {
  mouse_turret_captured.store(false);
  relative_mouse_wanted.store(false);
  turret_axes[0].store(0.0f);
}

// Closes the slots of detached controllers and opens every other game controller into the first
// empty slot. The caller holds settings_mutex.
void refresh_controller_slots() {
  auto& slots = startup_state().controller_slots;
  for (auto& controller : slots) {
    if (controller != nullptr && !SDL_GameControllerGetAttached(controller)) {
      SDL_GameControllerClose(controller);
      controller = nullptr;
    }
  }
  SDL_LockJoysticks();  // keeps the device indexes still while they are walked
  const int devices = SDL_NumJoysticks();
  for (int index = 0; index < devices; index++) {
    if (!SDL_IsGameController(index)) continue;
    const SDL_JoystickID instance = SDL_JoystickGetDeviceInstanceID(index);
    const bool open = std::any_of(slots.begin(), slots.end(), [&](SDL_GameController* c) {
      return c != nullptr && SDL_JoystickInstanceID(SDL_GameControllerGetJoystick(c)) == instance;
    });
    if (open) continue;
    const auto empty = std::find(slots.begin(), slots.end(), nullptr);
    if (empty == slots.end()) break;
    *empty = SDL_GameControllerOpen(index);
  }
  SDL_UnlockJoysticks();
}

// The keyboard and the mouse turret, for the row of player 1. `aims`: the independent turret is in
// use. The caller holds settings_mutex.
void read_keyboard_and_mouse(const Settings& settings, bool aims, PadState& state) {
  const KeyboardMouse& devices = *keyboard_mouse.load();
  const auto& keys = input_state.key_map;
  for (size_t i = first_button_key; i < keyboard_binding_count; i++) {
    if (devices.key_down(keys[i])) state.buttons |= binding_buttons[i - first_button_key];
  }
  const auto held = [&](size_t key) { return devices.key_down(keys[key]) ? 1.0f : 0.0f; };
  state.x = held(stick_right_key) - held(stick_left_key);
  state.y = held(stick_up_key) - held(stick_down_key);

  if (aims) {
    const uint32_t mouse = devices.mouse_buttons();
    const bool right = (mouse & SDL_BUTTON_RMASK) != 0;
    const bool was_captured = mouse_turret_captured.load();
    if (right != was_captured) {
      mouse_turret_captured.store(right);
      relative_mouse_wanted.store(right);
    }
    if ((mouse & SDL_BUTTON_LMASK) != 0) state.buttons |= pad::z;
    const int dx = devices.take_motion_x();
    // The poll that captures the mouse sees the jump of the mode switch: it turns nothing.
    const float turn = right && was_captured
                           ? std::clamp(static_cast<float>(dx) * mouse_turret_scale *
                                            settings.mouse_turret_sensitivity,
                                        -1.0f, 1.0f)
                           : 0.0f;
    turret_axes[0].store(turn);
  } else if (mouse_turret_captured.load()) {
    release_mouse();
  }
}

// The controller of `row`, ORed into and replacing parts of the keyboard's state; with `aims`
// (the independent turret in use) C-left and C-right are the right stick's. The caller holds
// settings_mutex.
void read_controller(const Settings& settings, bool aims, int row, SDL_GameController* controller,
                     PadState& state) {
  const ControllerBindings& bindings = settings.controllers[row];
  for (size_t i = 0; i < controller_binding_count; i++) {
    if (aims && (i == c_left_binding || i == c_right_binding)) continue;
    if (binding_pressed(controller, bindings.names[i])) state.buttons |= binding_buttons[i];
  }
  const PlayerInputSettings& player = settings.players[row];
  const auto axis = [&](SDL_GameControllerAxis a) {
    return static_cast<float>(SDL_GameControllerGetAxis(controller, a)) * axis_scale;
  };
  float x = player.sensitivity * axis(SDL_CONTROLLER_AXIS_LEFTX);
  float y = player.sensitivity * -axis(SDL_CONTROLLER_AXIS_LEFTY);
  if (player.invert_x) x = -x;
  if (player.invert_y) y = -y;
  if (std::fabs(x) > player.deadzone) state.x = std::clamp(x, -1.0f, 1.0f);
  if (std::fabs(y) > player.deadzone) state.y = std::clamp(y, -1.0f, 1.0f);

  if (row == 0 && mouse_turret_captured.load()) return;
  const float turret = axis(SDL_CONTROLLER_AXIS_RIGHTX);
  float turn = turret * player.turret_sensitivity;
  if (player.invert_turret_x) turn = -turn;
  turret_axes[row].store(std::fabs(turret) > player.deadzone ? std::clamp(turn, -1.0f, 1.0f)
                                                             : 0.0f);
}

PadState scripted_host_input(uint32_t poll) {
  for (const ScriptRow& row : headless_script) {
    if (poll >= row.first && poll <= row.last) {
      return {row.buttons, row.x / 127.0f, row.y / 127.0f};
    }
  }
  PadState state;
  if (poll >= 600 && (poll - 600) % 120 <= 4) state.buttons = pad::a;
  return state;
}

void write_pad(const PadState& state, uint16_t* buttons, float* x, float* y) {
  *buttons = state.buttons;
  *x = state.x;
  *y = state.y;
}

// Hands this read's local input to the online exchange unless the poll already did.
void exchange_once(const HostServices& services, const PadState& state) {
  if (!input_exchange_done.exchange(false)) {
    services.exchange_online_input(state.buttons, state.x, state.y);
  }
}

// The synchronized input of an online port replaces the local one when the exchange has it; its
// turret bits go to the hooks, not to the game's pad.
void apply_synchronized(const HostServices& services, int port, uint16_t* buttons, float* x, float* y) {
  PadState synchronized;
  if (services.online_port_input(port, &synchronized.buttons, &synchronized.x, &synchronized.y)) {
    if (port == 0 || port == 1) online_turrets[static_cast<size_t>(port)].store(synchronized.buttons & turret_bits::mask);
    synchronized.buttons &= static_cast<uint16_t>(~turret_bits::mask);
    write_pad(synchronized, buttons, x, y);
  }
}

}  // namespace

void rebuild_key_map() {
  const KeyboardBindings& keyboard = live_settings().keyboard;
  for (size_t i = 0; i < keyboard_binding_count; i++) {
    const SDL_Scancode code = SDL_GetScancodeFromName(keyboard.names[i].c_str());
    input_state.key_map[i] = code != SDL_SCANCODE_UNKNOWN ? code : default_scancodes[i];
  }
}

void build_scancode_map() {
  std::lock_guard lock(settings_mutex());
  rebuild_key_map();
}

bool binding_pressed(SDL_GameController* controller, const std::string& name) {
  const SDL_GameControllerButton button = SDL_GameControllerGetButtonFromString(name.c_str());
  if (button != SDL_CONTROLLER_BUTTON_INVALID) {
    return SDL_GameControllerGetButton(controller, button) != 0;
  }
  for (const AxisDirection& direction : axis_directions) {
    if (name != direction.name) continue;
    const int value = SDL_GameControllerGetAxis(controller, direction.axis);
    return direction.positive ? value > axis_threshold : value < -axis_threshold;
  }
  return false;
}

SDL_GameController* controller_for_player(int player) {
  if (player < 0 || player >= static_cast<int>(settings_player_count)) return nullptr;
  const int slot = live_settings().players[player].controller_slot;
  if (slot < 0 || slot > 3) return nullptr;
  return startup_state().controller_slots[slot];
}

void poll_input() {
  const StartupState& startup = startup_state();
  if (!startup.sdl_active) return;
  const HostServices& services = host_services();
  {
    std::lock_guard lock(settings_mutex());
    if (startup.headless_online && game_start_requested()) {
      input_state.poll_counter = input_state.polls_since_start++;
    }
    if (take_pending_settings(live_settings())) rebuild_key_map();
    refresh_controller_slots();
  }
  const int seat = services.online_local_seat();
  if (seat == 0 || seat == 1) {
    input_exchange_done.store(false);
    uint16_t buttons;
    float x;
    float y;
    get_n64_input(seat, &buttons, &x, &y);
    input_exchange_done.store(true);
  }
}

bool get_n64_input(int port, uint16_t* buttons, float* x, float* y) {
  if (port < 0 || port > 3) return false;
  const HostServices& services = host_services();
  if (services.authority_port_input(port, buttons, x, y)) return true;
  const bool client = services.dedicated_client_active();
  const int client_seat = client ? services.dedicated_client_seat() : -1;
  if (client && port != client_seat) {
    return services.dedicated_client_port_input(port, buttons, x, y);
  }
  const StartupState& startup = startup_state();
  write_pad({}, buttons, x, y);
  if (!startup.sdl_active) return port == 0;

  const int seat = services.online_local_seat();
  if (seat >= 0 && port != seat) {
    apply_synchronized(services, port, buttons, x, y);
    return port < 2;
  }
  // The local player of online play and of a dedicated client uses player 1's bindings and the
  // keyboard, whichever port the session gave it.
  const bool local_seat = port == seat || (client && port == client_seat);
  const int row = local_seat ? 0 : port;

  PadState state;
  bool has_controller = false;
  uint16_t turret = 0;  // the local player's, for the online exchange
  const bool overlay_open = services.settings_overlay_open();
  {
    std::lock_guard lock(settings_mutex());
    const Settings& settings = live_settings();
    SDL_GameController* controller = controller_for_player(row);
    has_controller = controller != nullptr;
    // The independent turret is off in dedicated play: the pads turn the turrets as without it.
    const bool aims = settings.independent_turret && !client;
    if (overlay_open) {
      if (row == 0) release_mouse();
    } else {
      if (row == 0) read_keyboard_and_mouse(settings, aims, state);
      if (controller != nullptr) read_controller(settings, aims, row, controller, state);
      if (row == 0 && aims) {
        turret = turret_bits::of(mouse_turret_captured.load() || turret_axes[0].load() != 0.0f, turret_axes[0].load());
      }
    }
    if (startup.headless_online) {
      state = {};
      turret = 0;
      if (startup.headless_online_host && port == 0 && seat == 0) {
        state = scripted_host_input(input_state.poll_counter);
      }
    }
  }

  if (overlay_open) {
    // Online, the game still gets what both machines apply: the neutral input goes out like any
    // other and reaches this port four polls later on both, so they stay in step.
    if (seat >= 0) {
      exchange_once(services, {});
      apply_synchronized(services, port, buttons, x, y);
    }
    return true;
  }
  if (client && port == client_seat) {
    services.send_dedicated_client_input(state.buttons, state.x, state.y);
    return services.dedicated_client_port_input(port, buttons, x, y);
  }
  write_pad(state, buttons, x, y);
  if (seat < 0) return port == 0 || has_controller;
  exchange_once(services, {static_cast<uint16_t>(state.buttons | turret), state.x, state.y});
  apply_synchronized(services, port, buttons, x, y);
  return true;
}

void set_rumble(int port, bool on) {
  std::lock_guard lock(settings_mutex());
  if (!startup_state().sdl_active || port < 0 || port > 3) return;
  SDL_GameController* controller = controller_for_player(port);
  if (controller == nullptr) return;
  // Clamped first, so that the conversion is defined for any stored strength.
  const float strength = std::clamp(live_settings().players[port].rumble_strength, 0.0f, 1.0f);
  const auto motor = on ? static_cast<Uint16>(strength * 65535.0f) : Uint16{0};
  SDL_GameControllerRumble(controller, motor, motor, rumble_ms);
}

uint64_t get_connected_device_info(int port) {
  constexpr uint64_t controller_with_rumble_pak = 1 | (uint64_t{1} << 32);
  if (port < 0) return 0;
  const HostServices& services = host_services();
  const StartupState& startup = startup_state();
  if (services.dedicated_authority_active() && port <= 3) return controller_with_rumble_pak;
  if (services.dedicated_client_active() && port <= 3) return controller_with_rumble_pak;
  if (startup.synchronized_boot_pending && port <= 1) return controller_with_rumble_pak;
  const int seat = services.online_local_seat();
  if (seat >= 0 ? port <= 1 : port == 0) return controller_with_rumble_pak;
  std::lock_guard lock(settings_mutex());
  if (port <= 3 && startup.sdl_active && controller_for_player(port) != nullptr) {
    return controller_with_rumble_pak;
  }
  return 0;
}

namespace {

// The case-insensitive equality of two ASCII texts.
bool same_letters(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

// The platform a mapping line names in its "platform:NAME," field; empty when it names none.
std::string_view mapping_platform(std::string_view line) {
  constexpr std::string_view field = "platform:";
  const size_t at = line.find(field);
  if (at == std::string_view::npos) return {};
  const size_t from = at + field.size();
  const size_t comma = line.find(',', from);
  if (comma == std::string_view::npos) return {};
  return line.substr(from, comma - from);
}

std::atomic<ControllerMappingAdder> mapping_adder{SDL_GameControllerAddMapping};

// The mappings of the database, added on a thread of their own: SDL's own add looks through every
// mapping it has for each new one, so a large database costs time that the window need not wait
// for. The poll opens a controller whose mapping comes late on its next pass.
struct MappingJob {
  std::thread thread;
  ~MappingJob() {
    if (thread.joinable()) thread.join();
  }
};
MappingJob& mapping_job() {
  static MappingJob job;
  return job;
}

}  // namespace

ControllerMappings read_controller_mappings(const std::filesystem::path& file, std::string_view platform,
                                            const ControllerDatabaseLimits& limits) {
  ControllerMappings result;
  std::string text;
  uint64_t size = 0;
  // A regular file only, opened without waiting, and at most the byte limit of it.
  const platform::FileRead read = platform::read_regular_file_start(file, text, limits.bytes, size);
  if (read == platform::FileRead::missing) return result;
  if (read != platform::FileRead::read) {
    result.notes.push_back("Could not read controller mappings from " + file.string() + ": " +
                           (read == platform::FileRead::not_regular ? std::string("not a regular file")
                                                                    : std::string(std::strerror(errno))));
    return result;
  }
  if (size > limits.bytes) {
    // Only whole lines of the part that is read.
    const size_t last_break = text.rfind('\n');
    text.resize(last_break == std::string::npos ? 0 : last_break + 1);
    const std::string limit = limits.bytes % (uint64_t{1} << 20) == 0
                                  ? std::to_string(limits.bytes >> 20) + " MiB"
                                  : std::to_string(limits.bytes) + " bytes";
    result.notes.push_back(file.string() + " is larger than " + limit +
                           "; only the controller mappings in its first " + limit + " are used");
  }
  // One mapping per controller (the first field, its GUID): a later line for the same controller
  // replaces the earlier one, as SDL itself does, so SDL gets each controller once.
  std::unordered_map<std::string, size_t> by_guid;
  size_t dropped = 0;
  bool other_platforms = false;  // a line names another platform
  for (size_t start = 0; start < text.size();) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    std::string_view line(text.data() + start, end - start);
    start = end + 1;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (line.empty() || line[0] == '#') continue;
    // SDL's own reader of this file takes only the lines of its platform.
    const std::string_view named = mapping_platform(line);
    if (named.empty()) continue;
    if (!same_letters(named, platform)) {
      other_platforms = true;
      continue;
    }
    const size_t comma = line.find(',');
    if (comma == std::string_view::npos || comma == 0) continue;
    std::string guid(line.substr(0, comma));
    for (char& c : guid) {
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    const auto found = by_guid.find(guid);
    if (found != by_guid.end()) {
      result.lines[found->second] = std::string(line);
    } else if (result.lines.size() < limits.mappings) {
      by_guid.emplace(std::move(guid), result.lines.size());
      result.lines.emplace_back(line);
    } else {
      ++dropped;
    }
  }
  // A database that adds nothing says so: the player put it there for a controller.
  if (result.lines.empty()) {
    const std::string name(platform);
    result.notes.push_back(
        other_platforms
            ? file.string() + " holds controller mappings only for other platforms than " + name + "; it adds none"
            : file.string() + " holds no controller mappings (lines of the form GUID,name,mapping,platform:" + name +
                  ",); it adds none");
  }
  if (dropped > 0) {
    result.notes.push_back(file.string() + " holds more than " + std::to_string(limits.mappings) +
                           " controller mappings for " + std::string(platform) + "; the first " +
                           std::to_string(limits.mappings) + " are used");
  }
  return result;
}

void set_controller_mapping_adder(ControllerMappingAdder adder) {
  mapping_adder.store(adder != nullptr ? adder : SDL_GameControllerAddMapping);
}

void add_controller_mappings(const std::filesystem::path& data) {
  wait_for_controller_mappings();
  const std::filesystem::path file = data / "gamecontrollerdb.txt";
  const std::string platform = SDL_GetPlatform();
  mapping_job().thread = std::thread([file, platform] {
    const ControllerMappings mappings = read_controller_mappings(file, platform);
    const ControllerMappingAdder add = mapping_adder.load();
    size_t refused = 0;
    for (const std::string& line : mappings.lines) refused += add(line.c_str()) < 0 ? 1 : 0;
    for (const std::string& note : mappings.notes) std::fprintf(stderr, "%s\n", note.c_str());
    if (refused > 0) {
      std::fprintf(stderr, "%zu controller mappings of %s are not ones SDL can use; they are left out\n", refused,
                   file.c_str());
    }
    std::fflush(stderr);
  });
}

void wait_for_controller_mappings() {
  if (mapping_job().thread.joinable()) mapping_job().thread.join();
}

void apply_relative_mouse_mode() {
  const bool wanted = relative_mouse_wanted.load();
  if (wanted == relative_mouse_applied) return;
  relative_mouse_applied = wanted;
  keyboard_mouse.load()->set_relative_mode(wanted);
}

void use_input_callbacks(HostServices& services) {
  services.build_scancode_map = build_scancode_map;
  services.poll_input = poll_input;
  services.get_n64_input = get_n64_input;
  services.set_rumble = set_rumble;
  services.get_connected_device_info = get_connected_device_info;
}

void set_keyboard_mouse(const KeyboardMouse* devices) {
  keyboard_mouse.store(devices != nullptr ? devices : &sdl_keyboard_mouse);
}

void reset_input_state() {
  {
    std::lock_guard lock(settings_mutex());
    input_state = InputState{};
  }
  input_exchange_done.store(false);
  mouse_turret_captured.store(false);
  relative_mouse_wanted.store(false);
  relative_mouse_applied = false;
  for (auto& axis : turret_axes) axis.store(0.0f);
  for (auto& bits : online_turrets) bits.store(0);
}

}  // namespace app
