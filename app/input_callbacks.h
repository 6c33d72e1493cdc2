#pragma once
// The keyboard, the mouse and up to four SDL game controllers as the four console pads, through
// the bindings of the live settings; the runtime's four input slots; and the routing of the
// ports to the dedicated authority, the dedicated client or the online exchange when those run.
//
// The pad reads run on the game thread that reads the controllers and take `settings_mutex`
// (app/live_settings.h) for the bindings, the key map and the controller slots; the online and
// dedicated queries are called outside it. SDL's events are pumped on the main thread only.
#include <array>
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

struct _SDL_GameController;

namespace app {

struct HostServices;

// The console's button bits.
namespace pad {
constexpr uint16_t a = 0x8000, b = 0x4000, z = 0x2000, start = 0x1000;
constexpr uint16_t dpad_up = 0x0800, dpad_down = 0x0400, dpad_left = 0x0200, dpad_right = 0x0100;
constexpr uint16_t l = 0x0020, r = 0x0010;
constexpr uint16_t c_up = 0x0008, c_down = 0x0004, c_left = 0x0002, c_right = 0x0001;
}  // namespace pad

// Turret turn input per port in -1..1, read by the game hooks without a lock.
extern std::array<std::atomic<float>, 4> turret_axes;
// The right mouse button holds the mouse for turret control.
extern std::atomic<bool> mouse_turret_captured;

// The poll slot: takes settings handed over by the overlay, keeps the controller slots up to
// date (hot-plug) and, in online play, hands the local seat's input to the exchange.
void poll_input();
// The pad slot: the state of console port `port` (0..3); true when the port has a controller.
bool get_n64_input(int port, uint16_t* buttons, float* x, float* y);
// The rumble slot: both motors of the port's player's controller for 250 ms.
void set_rumble(int port, bool on);
// The device-info slot: low 32 bits the device kind (1 a controller), high 32 bits the
// accessory kind (1 a rumble pak); 0 for nothing connected.
uint64_t get_connected_device_info(int port);
// The key-map slot of start-up: `rebuild_key_map` under `settings_mutex`.
void build_scancode_map();

// Fills the key map from the live keyboard bindings; an unknown key name takes its default
// scancode. The caller holds `settings_mutex`.
void rebuild_key_map();
// Whether a controller binding name is pressed on `controller`: an SDL button name, or a stick
// direction or trigger beyond 16000.
bool binding_pressed(_SDL_GameController* controller, const std::string& name);
// The open controller of the player's `controller_slot`, or null. The caller holds
// `settings_mutex`.
_SDL_GameController* controller_for_player(int player);

// The controller database "gamecontrollerdb.txt": at most `bytes` of it are read (the whole
// lines in them) and at most `mappings` controllers of this platform are taken from it. A real
// database is about 0.6 MiB with some hundreds of mappings per platform.
struct ControllerDatabaseLimits {
  uint64_t bytes = uint64_t{4} << 20;
  size_t mappings = 4096;
};
// The mapping lines SDL is given and the lines for the user (a file that is not read, a limit
// that was reached), each naming the file.
struct ControllerMappings {
  std::vector<std::string> lines;
  std::vector<std::string> notes;
};
// Reads the database in one pass: only a regular file, never waiting on a FIFO; only the lines
// of `platform` (as SDL's own reader of the file); one line per controller GUID, a later line
// replacing an earlier one, in the order the controllers first appear.
ControllerMappings read_controller_mappings(const std::filesystem::path& file, std::string_view platform,
                                            const ControllerDatabaseLimits& limits = {});
// Start-up, right after SDL_Init: adds the mappings of "gamecontrollerdb.txt" in `data` when
// there is one, on a thread of its own (SDL's add takes time that grows with the square of the
// mappings it holds); its notes go to the error stream.
void add_controller_mappings(const std::filesystem::path& data);
// Waits until the mappings of `add_controller_mappings` are in SDL (before SDL_Quit).
void wait_for_controller_mappings();
// How each mapping is handed to SDL (SDL_GameControllerAddMapping); tests count the calls. Null
// restores SDL's.
using ControllerMappingAdder = int (*)(const char* mapping);
void set_controller_mapping_adder(ControllerMappingAdder adder);
// Main thread, every iteration: switches SDL's relative mouse mode when the pad reads asked
// for a change (mouse turret capture).
void apply_relative_mouse_mode();

// Puts the slots above into `services`.
void use_input_callbacks(HostServices& services);

// The keyboard and mouse the pad reads look at; SDL's unless a test replaces them.
struct KeyboardMouse {
  bool (*key_down)(int scancode);
  uint32_t (*mouse_buttons)();  // SDL_BUTTON masks
  int (*take_motion_x)();       // horizontal relative motion since the last call
  void (*set_relative_mode)(bool on);
};
// Null restores SDL's.
void set_keyboard_mouse(const KeyboardMouse* devices);

// Forgets the key map, the poll count, the mouse capture and the turret axes (for tests).
void reset_input_state();

}  // namespace app
