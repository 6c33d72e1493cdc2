// The input callbacks, through the runtime's controller calls under SDL's dummy video driver:
// hot-plug into four slots, the controller database, bindings and sticks, the mouse turret,
// rumble and device info over the running modes, the overlay's hand-over, the routing of the
// ports in online and dedicated play, and the scripted headless host. Controllers are SDL
// virtual joysticks; the keyboard and the mouse are a fake.
#include "app/input_callbacks.h"

#include <SDL.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "app/frame_events.h"
#include "app/host_services.h"
#include "app/live_settings.h"
#include "app/startup.h"
#include "runtime/callbacks.h"
#include "runtime/controllers.h"
#include "tests/app/fake_runtime.h"
#include "tests/support/console_memory.h"
#include "tests/support/temp_dir.h"

namespace {
namespace input_callbacks_test {

namespace fs = std::filesystem;

constexpr uint32_t kStatuses = 0x80300000u;
constexpr uint32_t kPattern = 0x80300100u;
constexpr uint32_t kPads = 0x80300200u;
constexpr uint64_t kPadWithRumble = 1 | (uint64_t{1} << 32);

// ---- fakes --------------------------------------------------------------------------------------

struct FakeKeyboardMouse {
  std::set<int> keys;
  uint32_t buttons = 0;
  int dx = 0;
  std::vector<bool> relative_modes;
};
FakeKeyboardMouse km;

bool fake_key_down(int scancode) { return km.keys.count(scancode) != 0; }
uint32_t fake_mouse_buttons() { return km.buttons; }
int fake_motion_x() { return std::exchange(km.dx, 0); }
void fake_relative_mode(bool on) { km.relative_modes.push_back(on); }
constexpr app::KeyboardMouse fake_devices{fake_key_down, fake_mouse_buttons, fake_motion_x,
                                          fake_relative_mode};

struct Input {
  uint16_t buttons = 0;
  float x = 0.0f;
  float y = 0.0f;
  bool operator==(const Input&) const = default;
};

// What the online and dedicated sides answer, and what they were handed.
struct FakeOnline {
  int seat = -1;
  bool authority = false;
  bool client = false;
  int client_seat = -1;
  bool overlay = false;
  Input remote[4];  // what the authority, the client or the exchange give per port
  std::vector<Input> exchanged;
  std::vector<Input> sent_to_client;
};
FakeOnline online;

bool remote_input(int port, uint16_t* buttons, float* x, float* y) {
  *buttons = online.remote[port].buttons;
  *x = online.remote[port].x;
  *y = online.remote[port].y;
  return true;
}
int fake_seat() { return online.seat; }
bool fake_online_port(int port, uint16_t* b, float* x, float* y) {
  return online.seat >= 0 && port < 2 && remote_input(port, b, x, y);
}
void fake_exchange(uint16_t b, float x, float y) { online.exchanged.push_back({b, x, y}); }
bool fake_authority_port(int port, uint16_t* b, float* x, float* y) {
  return online.authority && remote_input(port, b, x, y);
}
bool fake_client_active() { return online.client; }
int fake_client_seat() { return online.client ? online.client_seat : -1; }
bool fake_client_port(int port, uint16_t* b, float* x, float* y) {
  return online.client && port != 3 && remote_input(port, b, x, y);  // seat 4 not confirmed
}
void fake_send_to_client(uint16_t b, float x, float y) {
  online.sent_to_client.push_back({b, x, y});
}
bool fake_overlay_open() { return online.overlay; }
bool fake_authority_active() { return online.authority; }

// A virtual joystick and what its rumble motors were asked.
struct VirtualPad {
  SDL_Joystick* joystick = nullptr;
  SDL_JoystickID instance = -1;
  std::vector<std::pair<uint16_t, uint16_t>> rumble;
};

int record_rumble(void* pad, Uint16 low, Uint16 high) {
  static_cast<VirtualPad*>(pad)->rumble.push_back({low, high});
  return 0;
}

struct PadRecord {
  uint16_t buttons;
  int8_t x;
  int8_t y;
  uint8_t error;
};

class InputCallbacks : public testsupport::ConsoleMemoryTest {
 protected:
  void SetUp() override {
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO | SDL_INIT_GAMECONTROLLER), 0) << SDL_GetError();
    saved_services_ = app::host_services();
    saved_state_ = app::startup_state();
    km = FakeKeyboardMouse{};
    online = FakeOnline{};
    app::HostServices& s = app::host_services();
    s.online_local_seat = fake_seat;
    s.online_port_input = fake_online_port;
    s.exchange_online_input = fake_exchange;
    s.authority_port_input = fake_authority_port;
    s.dedicated_authority_active = fake_authority_active;
    s.dedicated_client_active = fake_client_active;
    s.dedicated_client_seat = fake_client_seat;
    s.dedicated_client_port_input = fake_client_port;
    s.send_dedicated_client_input = fake_send_to_client;
    s.settings_overlay_open = fake_overlay_open;
    app::startup_state().sdl_active = true;
    edit_settings([](app::Settings& settings) { settings = app::default_settings(); });
    app::Settings drained;
    app::take_pending_settings(drained);
    app::reset_input_state();
    app::reset_frame_events();
    app::set_keyboard_mouse(&fake_devices);
    s.build_scancode_map();
    tessim::InputCallbacks input;
    input.poll = s.poll_input;
    input.get_n64_input = s.get_n64_input;
    input.set_rumble = s.set_rumble;
    input.get_connected_device_info = s.get_connected_device_info;
    tessim::set_callbacks({}, {}, {}, input, {}, {}, {});
    tessim::init_controllers(rdram(), kPattern, kStatuses);
  }

  void TearDown() override {
    tessim::set_callbacks({}, {}, {}, {}, {}, {}, {});
    for (auto& controller : app::startup_state().controller_slots) {
      if (controller != nullptr) SDL_GameControllerClose(controller);
      controller = nullptr;
    }
    for (auto& pad : pads_) {
      if (pad->joystick != nullptr) SDL_JoystickClose(pad->joystick);
    }
    SDL_Quit();
    app::set_keyboard_mouse(nullptr);
    app::reset_input_state();
    app::reset_frame_events();
    app::set_runtime(nullptr);
    app::host_services() = saved_services_;
    app::startup_state() = saved_state_;
    edit_settings([](app::Settings& settings) { settings = app::default_settings(); });
  }

  static void edit_settings(const std::function<void(app::Settings&)>& edit) {
    std::lock_guard lock(app::settings_mutex());
    edit(app::live_settings());
  }

  VirtualPad& attach(bool game_controller = true) {
    auto pad = std::make_unique<VirtualPad>();
    SDL_VirtualJoystickDesc desc{};
    desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
    desc.type = game_controller ? SDL_JOYSTICK_TYPE_GAMECONTROLLER : SDL_JOYSTICK_TYPE_UNKNOWN;
    desc.naxes = SDL_CONTROLLER_AXIS_MAX;
    desc.nbuttons = SDL_CONTROLLER_BUTTON_MAX;
    desc.button_mask = (1u << SDL_CONTROLLER_BUTTON_MAX) - 1;
    desc.axis_mask = (1u << SDL_CONTROLLER_AXIS_MAX) - 1;
    desc.vendor_id = 0x1209;
    desc.product_id = static_cast<Uint16>(game_controller ? 0x0100 + pads_.size() : 0xBEEF);
    desc.name = "Test pad";
    desc.userdata = pad.get();
    desc.Rumble = record_rumble;
    const int index = SDL_JoystickAttachVirtualEx(&desc);
    EXPECT_GE(index, 0) << SDL_GetError();
    pad->joystick = SDL_JoystickOpen(index);
    pad->instance = SDL_JoystickInstanceID(pad->joystick);
    pads_.push_back(std::move(pad));
    return *pads_.back();
  }

  void detach(VirtualPad& pad) {
    SDL_JoystickClose(pad.joystick);
    pad.joystick = nullptr;
    for (int i = 0; i < SDL_NumJoysticks(); i++) {
      if (SDL_JoystickGetDeviceInstanceID(i) == pad.instance) {
        ASSERT_EQ(SDL_JoystickDetachVirtual(i), 0) << SDL_GetError();
        return;
      }
    }
    ADD_FAILURE() << "pad not attached";
  }

  // Sticks centred, triggers and buttons released, then `axes` and `buttons` set.
  static void set_pad(VirtualPad& pad, const std::vector<std::pair<int, int>>& axes = {},
                      const std::vector<int>& buttons = {}) {
    for (int a = 0; a < SDL_CONTROLLER_AXIS_MAX; a++) {
      const bool trigger =
          a == SDL_CONTROLLER_AXIS_TRIGGERLEFT || a == SDL_CONTROLLER_AXIS_TRIGGERRIGHT;
      SDL_JoystickSetVirtualAxis(pad.joystick, a, trigger ? SDL_JOYSTICK_AXIS_MIN : 0);
    }
    for (int b = 0; b < SDL_CONTROLLER_BUTTON_MAX; b++) {
      SDL_JoystickSetVirtualButton(pad.joystick, b, 0);
    }
    for (const auto& [axis, value] : axes) {
      SDL_JoystickSetVirtualAxis(pad.joystick, axis, static_cast<Sint16>(value));
    }
    for (int b : buttons) SDL_JoystickSetVirtualButton(pad.joystick, b, 1);
    SDL_JoystickUpdate();  // the main thread's event pump does this in the program
  }

  static int slot_of(const VirtualPad& pad) {
    const auto& slots = app::startup_state().controller_slots;
    for (int i = 0; i < 4; i++) {
      if (slots[i] != nullptr &&
          SDL_JoystickInstanceID(SDL_GameControllerGetJoystick(slots[i])) == pad.instance) {
        return i;
      }
    }
    return -1;
  }

  // One controller read as the game does it; ports the host does not answer keep error 0xEE.
  std::array<PadRecord, 4> read_pads() {
    for (uint32_t i = 0; i < 4 * tessim::controller_pad::kSize; i++) mem.write_u8(kPads + i, 0xEE);
    tessim::start_controller_read();
    tessim::get_controller_read_data(rdram(), kPads);
    std::array<PadRecord, 4> out{};
    for (uint32_t p = 0; p < 4; p++) {
      const uint32_t at = kPads + p * tessim::controller_pad::kSize;
      out[p] = {mem.read_u16(at), static_cast<int8_t>(mem.read_u8(at + 2)),
                static_cast<int8_t>(mem.read_u8(at + 3)), mem.read_u8(at + 4)};
    }
    return out;
  }

  PadRecord read_port(int port) { return read_pads()[port]; }

  std::vector<std::unique_ptr<VirtualPad>> pads_;
  app::HostServices saved_services_;
  app::StartupState saved_state_;
};

void expect_stick(const PadRecord& pad, float x, float y) {
  const tessim::StickPosition expected = tessim::convert_stick(x, y);
  EXPECT_EQ(pad.x, expected.x) << "x " << x;
  EXPECT_EQ(pad.y, expected.y) << "y " << y;
}

// ---- controller slots ---------------------------------------------------------------------------

TEST_F(InputCallbacks, ControllersFillFourSlotsAndReturnToTheFirstFreeOne) {
  // Without controllers only port 0 (the keyboard) answers.
  std::array<PadRecord, 4> pads = read_pads();
  EXPECT_EQ(pads[0].error, 0);
  for (int p = 1; p < 4; p++) EXPECT_EQ(pads[p].error, 0xEE) << p;

  std::vector<VirtualPad*> five;
  for (int i = 0; i < 5; i++) five.push_back(&attach());
  pads = read_pads();
  for (int i = 0; i < 4; i++) {
    EXPECT_EQ(slot_of(*five[i]), i);
    EXPECT_EQ(pads[i].error, 0) << i;
  }
  EXPECT_EQ(slot_of(*five[4]), -1) << "a fifth controller stays closed";

  // Unplugging slot 1's lets the waiting fifth in there; a new one takes it after that.
  detach(*five[1]);
  app::poll_input();
  EXPECT_EQ(slot_of(*five[4]), 1);
  detach(*five[4]);
  VirtualPad& fresh = attach();
  app::poll_input();
  EXPECT_EQ(slot_of(fresh), 1);
  EXPECT_EQ(slot_of(*five[0]), 0);
  EXPECT_EQ(slot_of(*five[2]), 2);
  EXPECT_EQ(slot_of(*five[3]), 3);
}

TEST_F(InputCallbacks, TheControllerDatabaseMakesAJoystickAController) {
  VirtualPad& odd = attach(false);
  app::poll_input();
  EXPECT_EQ(slot_of(odd), -1) << "SDL does not know it as a game controller";

  testsupport::TempDir data;
  char guid[33];
  SDL_JoystickGetGUIDString(SDL_JoystickGetGUID(odd.joystick), guid, sizeof guid);
  testsupport::write_text(data / "gamecontrollerdb.txt",
                          "# mappings\n" + std::string(guid) +
                              ",Odd pad,a:b0,b:b1,leftx:a0,lefty:a1,platform:" + SDL_GetPlatform() +
                              ",\n");
  testing::internal::CaptureStderr();
  app::add_controller_mappings(data.path());
  app::wait_for_controller_mappings();
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  app::poll_input();
  EXPECT_EQ(slot_of(odd), 0);

  // No file says nothing; one that cannot be read gives one line and is ignored.
  testsupport::TempDir empty;
  testsupport::TempDir bad;
  fs::create_directory(bad / "gamecontrollerdb.txt");
  testing::internal::CaptureStderr();
  app::add_controller_mappings(empty.path());
  app::add_controller_mappings(bad.path());
  app::wait_for_controller_mappings();
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "Could not read controller mappings from " +
                                                        (bad / "gamecontrollerdb.txt").string() +
                                                        ": not a regular file\n");
}

// The database in one pass: the lines of this platform only, one mapping per controller (the
// last line for it), each handed to SDL once, and the byte and mapping limits with their lines.
int counted_mappings = 0;
int count_mapping(const char*) { return ++counted_mappings, 1; }

TEST(ControllerDatabase, EachControllerOfThisPlatformGoesToSdlOnceWithinTheLimits) {
  testsupport::TempDir data;
  const fs::path file = data / "gamecontrollerdb.txt";
  const auto guid = [](int n) {
    char text[33];
    std::snprintf(text, sizeof text, "030000000000000000000000%08x", n);
    return std::string(text);
  };
  // 6,000 lines of this platform over 500 controllers, each named by its line number, with other
  // platforms' lines, lines naming no platform, comments and CR LF among them.
  std::string text = "# a database\r\n";
  for (int i = 0; i < 6000; ++i) {
    const std::string mapping = guid(i % 500) + ",Pad " + std::to_string(i) + ",a:b0,b:b1,";
    text += mapping + "platform:linux,\r\n";
    text += mapping + "platform:Windows,\n";
    if (i % 100 == 0) text += mapping + "\n# comment\n\n";
  }
  testsupport::write_text(file, text);

  const app::ControllerMappings all = app::read_controller_mappings(file, "Linux");
  ASSERT_EQ(all.lines.size(), 500u);
  EXPECT_TRUE(all.notes.empty());
  for (int k = 0; k < 500; ++k) {
    EXPECT_EQ(all.lines[k], guid(k) + ",Pad " + std::to_string(5500 + k) + ",a:b0,b:b1,platform:linux,") << k;
  }

  // Lowered limits: the whole lines within the bytes, the first controllers, a line for each limit.
  const app::ControllerMappings bounded = app::read_controller_mappings(file, "Linux", {.bytes = 65536, .mappings = 100});
  ASSERT_EQ(bounded.lines.size(), 100u);
  for (const std::string& line : bounded.lines) EXPECT_EQ(line.substr(line.size() - 16), ",platform:linux,");
  ASSERT_EQ(bounded.notes.size(), 2u);
  EXPECT_EQ(bounded.notes[0], file.string() + " is larger than 65536 bytes; only the controller mappings in its first "
                                              "65536 bytes are used");
  EXPECT_EQ(bounded.notes[1], file.string() + " holds more than 100 controller mappings for Linux; the first 100 are used");

  // A database that adds nothing is named with what it holds instead.
  const std::string none = file.string() + " holds no controller mappings (lines of the form "
                                           "GUID,name,mapping,platform:Linux,); it adds none";
  const std::vector<std::pair<std::string, std::string>> adding_nothing = {
      {std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16), none},
      {"", none},
      {"# only a comment\n" + guid(1) + ",Pad,a:b0,\n", none},
      {guid(1) + ",Pad,a:b0,platform:Windows,\n" + guid(2) + ",Pad,a:b0,platform:Mac OS X,\n",
       file.string() + " holds controller mappings only for other platforms than Linux; it adds none"},
  };
  for (const auto& [content, note] : adding_nothing) {
    testsupport::write_text(file, content);
    const app::ControllerMappings read = app::read_controller_mappings(file, "Linux");
    EXPECT_TRUE(read.lines.empty());
    EXPECT_EQ(read.notes, std::vector<std::string>{note});
  }

  // What is not a regular file is named, never waited on.
  fs::remove(file);
  ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0);
  const app::ControllerMappings fifo = app::read_controller_mappings(file, "Linux");
  EXPECT_TRUE(fifo.lines.empty());
  EXPECT_EQ(fifo.notes, std::vector<std::string>{"Could not read controller mappings from " + file.string() +
                                                 ": not a regular file"});

  // SDL is given each controller once, on the start-up's own thread for it.
  fs::remove(file);
  testsupport::write_text(file, text);
  counted_mappings = 0;
  app::set_controller_mapping_adder(count_mapping);
  testing::internal::CaptureStderr();
  app::add_controller_mappings(data.path());
  app::wait_for_controller_mappings();
  const std::string err = testing::internal::GetCapturedStderr();
  app::set_controller_mapping_adder(nullptr);
  EXPECT_EQ(err, "");
  EXPECT_EQ(counted_mappings, SDL_strcasecmp(SDL_GetPlatform(), "Linux") == 0 ? 500 : 0);
}

// ---- keyboard, controller bindings and sticks ---------------------------------------------------

TEST_F(InputCallbacks, KeyboardAndControllerMakeTheFirstPad) {
  VirtualPad& pad = attach();
  app::poll_input();
  ASSERT_EQ(slot_of(pad), 0);
  struct Case {
    const char* what;
    std::function<void(app::Settings&)> edit;
    std::set<int> keys;
    std::vector<std::pair<int, int>> axes;
    std::vector<int> buttons;
    uint16_t expected_buttons;
    float x, y;
  };
  const auto a_on = [](const char* name) {
    return [name](app::Settings& s) {
      s.controllers[0].names[0] = name;
      s.players[0].deadzone = 0.95f;  // the stick stays out of it
    };
  };
  const auto nothing = [](app::Settings&) {};
  const Case cases[] = {
      {"16000 does not press a stick direction",
       a_on("left_x_positive"),
       {},
       {{SDL_CONTROLLER_AXIS_LEFTX, 16000}},
       {},
       0,
       0,
       0},
      {"16001 does",
       a_on("left_x_positive"),
       {},
       {{SDL_CONTROLLER_AXIS_LEFTX, 16001}},
       {},
       app::pad::a,
       0,
       0},
      {"-16001 presses the negative one",
       a_on("left_y_negative"),
       {},
       {{SDL_CONTROLLER_AXIS_LEFTY, -16001}},
       {},
       app::pad::a,
       0,
       0},
      {"a trigger past 16000",
       nothing,
       {},
       {{SDL_CONTROLLER_AXIS_TRIGGERLEFT, 16001}},
       {},
       app::pad::z,
       0,
       0},
      {"an unknown name is never pressed",
       a_on("no_such_input"),
       {},
       {},
       {SDL_CONTROLLER_BUTTON_A},
       0,
       0,
       0},
      {"inside the dead zone the keyboard's stick stays",
       nothing,
       {SDL_SCANCODE_D},
       {{SDL_CONTROLLER_AXIS_LEFTX, 3000}},
       {},
       0,
       1,
       0},
      {"outside it the controller's replaces it",
       nothing,
       {SDL_SCANCODE_D, SDL_SCANCODE_W},
       {{SDL_CONTROLLER_AXIS_LEFTX, -32767}},
       {},
       0,
       -1,
       1},
      {"sensitivity and inverted y",
       [](app::Settings& s) {
         s.players[0].sensitivity = 2.0f;
         s.players[0].invert_y = true;
       },
       {},
       {{SDL_CONTROLLER_AXIS_LEFTY, -8192}},
       {},
       0,
       0,
       -2.0f * 8192 / 32767},
      {"buttons of both add up",
       nothing,
       {SDL_SCANCODE_RETURN, SDL_SCANCODE_I},
       {},
       {SDL_CONTROLLER_BUTTON_A, SDL_CONTROLLER_BUTTON_DPAD_LEFT},
       app::pad::start | app::pad::c_up | app::pad::a | app::pad::dpad_left,
       0,
       0},
      {"an unknown key name takes its default; one key serves two bindings",
       [](app::Settings& s) {
         s.keyboard.names[4] = "NoSuchKey";  // A falls back to X
         s.keyboard.names[5] = "X";          // B
       },
       {SDL_SCANCODE_X},
       {},
       {},
       app::pad::a | app::pad::b,
       0,
       0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    edit_settings([&](app::Settings& s) {
      s = app::default_settings();
      c.edit(s);
      app::rebuild_key_map();
    });
    km.keys = c.keys;
    set_pad(pad, c.axes, c.buttons);
    const PadRecord record = read_port(0);
    EXPECT_EQ(record.buttons, c.expected_buttons);
    expect_stick(record, c.x, c.y);
  }
}

TEST_F(InputCallbacks, TheMouseTurnsTheTurretOnceCaptured) {
  VirtualPad& pad = attach();
  app::poll_input();
  edit_settings([](app::Settings& s) {
    s.independent_turret = true;
    s.mouse_turret_sensitivity = 2.0f;
  });

  // The poll that captures the mouse turns nothing; the following ones turn by the motion.
  km.buttons = SDL_BUTTON_RMASK;
  km.dx = 40;
  read_port(0);
  EXPECT_TRUE(app::mouse_turret_captured.load());
  EXPECT_EQ(app::turret_axes[0].load(), 0.0f);
  EXPECT_TRUE(km.relative_modes.empty()) << "only the main thread switches the mouse mode";
  app::apply_relative_mouse_mode();
  app::apply_relative_mouse_mode();
  EXPECT_EQ(km.relative_modes, std::vector<bool>{true});
  const std::pair<int, float> turns[] = {{10, 10 * 0.025f * 2.0f}, {100, 1.0f}, {-100, -1.0f}};
  for (const auto& [dx, turn] : turns) {
    km.dx = dx;
    read_port(0);
    EXPECT_EQ(app::turret_axes[0].load(), turn) << dx;
  }

  // The left button fires; the controller's C-left and C-right are off while the keyboard's work,
  // and its right stick leaves the captured turret alone.
  km.buttons = SDL_BUTTON_RMASK | SDL_BUTTON_LMASK;
  km.dx = 10;
  set_pad(pad, {{SDL_CONTROLLER_AXIS_RIGHTX, -32767}, {SDL_CONTROLLER_AXIS_RIGHTY, -32767}});
  EXPECT_EQ(read_port(0).buttons, app::pad::z | app::pad::c_up);
  EXPECT_EQ(app::turret_axes[0].load(), 0.5f);
  km.keys = {SDL_SCANCODE_J, SDL_SCANCODE_L};
  EXPECT_EQ(read_port(0).buttons,
            app::pad::z | app::pad::c_up | app::pad::c_left | app::pad::c_right);

  // Released, the controller's right stick turns the turret.
  km = FakeKeyboardMouse{};
  read_port(0);
  EXPECT_FALSE(app::mouse_turret_captured.load());
  EXPECT_EQ(app::turret_axes[0].load(), -1.0f);
  app::apply_relative_mouse_mode();
  EXPECT_EQ(km.relative_modes, std::vector<bool>{false});

  // The open overlay, and turning the mod off, let the mouse go.
  set_pad(pad);
  const std::vector<std::function<void()>> releases = {
      [] { online.overlay = true; },
      [] { edit_settings([](app::Settings& s) { s.independent_turret = false; }); }};
  for (const auto& release : releases) {
    km.buttons = SDL_BUTTON_RMASK;
    read_port(0);
    km.dx = 10;
    read_port(0);
    ASSERT_EQ(app::turret_axes[0].load(), 0.5f);
    release();
    read_port(0);
    EXPECT_FALSE(app::mouse_turret_captured.load());
    EXPECT_EQ(app::turret_axes[0].load(), 0.0f);
    online.overlay = false;
    edit_settings([](app::Settings& s) { s.independent_turret = true; });
  }
}

// ---- rumble and connected devices ---------------------------------------------------------------

TEST_F(InputCallbacks, RumbleDrivesThePlayersControllerFor250Ms) {
  VirtualPad& first = attach();
  VirtualPad& second = attach();
  app::poll_input();
  edit_settings([](app::Settings& s) {
    s.players[0].rumble_strength = 0.35f;
    s.players[2].controller_slot = 1;  // player 3 shares the second controller
    s.players[3].controller_slot = -1;
  });
  struct Case {
    int port;
    bool on;
    bool sdl;
    VirtualPad* pad;
    uint16_t motors;
  };
  const Case cases[] = {
      {0, true, true, &first, 22937}, {0, false, true, &first, 0},  {2, true, true, &second, 65535},
      {2, false, true, &second, 0},   {3, true, true, nullptr, 0},  {4, true, true, nullptr, 0},
      {-1, true, true, nullptr, 0},   {1, true, false, nullptr, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("port " + std::to_string(c.port) + (c.on ? " on" : " off"));
    first.rumble.clear();
    second.rumble.clear();
    app::startup_state().sdl_active = c.sdl;
    app::set_rumble(c.port, c.on);
    for (VirtualPad* pad : {&first, &second}) {
      if (pad == c.pad) {
        EXPECT_EQ(pad->rumble, (std::vector<std::pair<uint16_t, uint16_t>>{{c.motors, c.motors}}));
      } else {
        EXPECT_TRUE(pad->rumble.empty());
      }
    }
  }

  // SDL stops the motors once the duration has passed (its millisecond ticks may round it).
  app::startup_state().sdl_active = true;
  first.rumble.clear();
  const auto start = std::chrono::steady_clock::now();
  app::set_rumble(0, true);
  while (first.rumble.size() < 2 &&
         std::chrono::steady_clock::now() - start < std::chrono::seconds(30)) {
    SDL_Delay(1);
    SDL_JoystickUpdate();
  }
  ASSERT_EQ(first.rumble.size(), 2u);
  EXPECT_EQ(first.rumble[1], std::make_pair(uint16_t{0}, uint16_t{0}));
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(240));
}

TEST_F(InputCallbacks, ConnectedDevicesFollowTheRunningMode) {
  attach();
  attach();
  app::poll_input();
  edit_settings([](app::Settings& s) { s.players[3].controller_slot = 1; });
  struct Mode {
    const char* what;
    std::function<void()> set;
    std::array<uint64_t, 5> ports;
  };
  const uint64_t P = kPadWithRumble;
  const Mode modes[] = {
      {"offline: port 0 and the players with a controller", [] {}, {P, P, 0, P, 0}},
      {"offline without SDL", [] { app::startup_state().sdl_active = false; }, {P, 0, 0, 0, 0}},
      {"dedicated authority", [] { online.authority = true; }, {P, P, P, P, 0}},
      {"dedicated client", [] { online.client = true; }, {P, P, P, P, 0}},
      {"synchronized boot pending",
       [] {
         app::startup_state().synchronized_boot_pending = true;
         app::startup_state().sdl_active = false;
       },
       {P, P, 0, 0, 0}},
      {"online seat 1",
       [] {
         online.seat = 1;
         app::startup_state().sdl_active = false;
       },
       {P, P, 0, 0, 0}},
  };
  for (const Mode& mode : modes) {
    SCOPED_TRACE(mode.what);
    online = FakeOnline{};
    app::startup_state().sdl_active = true;
    app::startup_state().synchronized_boot_pending = false;
    mode.set();
    for (int port = 0; port < 5; port++) {
      EXPECT_EQ(app::get_connected_device_info(port), mode.ports[port]) << "port " << port;
    }
    EXPECT_EQ(app::get_connected_device_info(-1), 0u);
  }
}

// ---- the overlay's hand-over --------------------------------------------------------------------

TEST_F(InputCallbacks, OnlyTheLastAppliedRecordReachesThePollAndRebuildsTheKeyMap) {
  app::Settings first = app::default_settings();
  first.keyboard.names[4] = "P";  // A
  first.master_volume = 0.5f;
  app::Settings second = app::default_settings();
  second.keyboard.names[4] = "O";
  second.master_volume = 0.25f;
  app::set_pending_settings(first);
  app::set_pending_settings(second);

  const std::pair<int, uint16_t> keys[] = {
      {SDL_SCANCODE_O, app::pad::a}, {SDL_SCANCODE_P, 0}, {SDL_SCANCODE_X, 0}};
  for (const auto& [key, buttons] : keys) {
    km.keys = {key};
    EXPECT_EQ(read_port(0).buttons, buttons) << SDL_GetScancodeName(SDL_Scancode(key));
  }
  {
    std::lock_guard lock(app::settings_mutex());
    EXPECT_EQ(app::live_settings(), second);
  }
  app::Settings taken;
  EXPECT_FALSE(app::take_pending_settings(taken));
}

// ---- online and dedicated routing ---------------------------------------------------------------

TEST_F(InputCallbacks, PortsFollowTheAuthorityTheClientAndTheOnlineExchange) {
  attach();
  app::poll_input();
  for (int p = 0; p < 4; p++) {
    online.remote[p] = {static_cast<uint16_t>(app::pad::dpad_up >> p), 0.5f, -0.5f};
  }
  km.keys = {SDL_SCANCODE_X};  // the local player holds A
  const Input local{app::pad::a, 0, 0};
  const auto remote_buttons = [](int p) { return static_cast<uint16_t>(app::pad::dpad_up >> p); };

  // The authority supplies every port.
  online.authority = true;
  std::array<PadRecord, 4> pads = read_pads();
  for (int p = 0; p < 4; p++) EXPECT_EQ(pads[p].buttons, remote_buttons(p)) << p;
  online.authority = false;

  // A dedicated client on seat 2: its own port sends the local player (player 1's keyboard)
  // and shows what the client confirmed, like the others; seat 4 is not confirmed yet.
  online.client = true;
  online.client_seat = 2;
  pads = read_pads();
  for (int p = 0; p < 3; p++) EXPECT_EQ(pads[p].buttons, remote_buttons(p)) << p;
  EXPECT_EQ(pads[3].error, 0xEE);
  EXPECT_EQ(online.sent_to_client, std::vector<Input>{local});
  online.client = false;

  // Online on seat 1: the local input is exchanged once per read, the two online ports show the
  // synchronized input and the others have no controller.
  online.seat = 1;
  pads = read_pads();
  EXPECT_EQ(online.exchanged, std::vector<Input>{local});
  EXPECT_EQ(pads[0].buttons, remote_buttons(0));
  EXPECT_EQ(pads[1].buttons, remote_buttons(1));
  EXPECT_EQ(pads[2].error, 0xEE);
  EXPECT_EQ(pads[3].error, 0xEE);

  // With the overlay open the exchange gets a neutral input, and both online ports still show
  // the synchronized input (a neutral local port would differ from what the peer applies).
  online.exchanged.clear();
  online.overlay = true;
  pads = read_pads();
  EXPECT_EQ(online.exchanged, std::vector<Input>{Input{}});
  EXPECT_EQ(pads[0].buttons, remote_buttons(0));
  EXPECT_EQ(pads[1].buttons, remote_buttons(1));
}

// Online, the local player's independent turret goes out with its pad in the two turret bits,
// and each online port's synchronized bits go to the game hooks, never into the game's pad.
TEST_F(InputCallbacks, OnlineTheTurretTravelsWithThePadAndReachesOnlyTheHooks) {
  attach();
  app::poll_input();
  online.seat = 0;
  online.remote[0] = {static_cast<uint16_t>(app::pad::b | app::turret_bits::held), 0, 0};
  online.remote[1] = {static_cast<uint16_t>(app::pad::a | app::turret_bits::left), 0, 0};
  edit_settings([](app::Settings& s) { s.independent_turret = true; });
  km.buttons = SDL_BUTTON_RMASK;
  const std::pair<int, uint16_t> moves[] = {{40, app::turret_bits::held},  // the capturing poll turns nothing
                                            {40, app::turret_bits::right},
                                            {-40, app::turret_bits::left},
                                            {0, app::turret_bits::held}};
  for (const auto& [dx, bits] : moves) {
    online.exchanged.clear();
    km.dx = dx;
    const std::array<PadRecord, 4> pads = read_pads();
    ASSERT_EQ(online.exchanged.size(), 1u) << dx;
    EXPECT_EQ(online.exchanged[0].buttons, bits) << dx;
    EXPECT_EQ(pads[0].buttons, app::pad::b);
    EXPECT_EQ(pads[1].buttons, app::pad::a);
    EXPECT_EQ(app::online_turrets[0].load(), app::turret_bits::held);
    EXPECT_EQ(app::online_turrets[1].load(), app::turret_bits::left);
  }
  // A player without the option sends no turret bits, whatever the mouse and sticks do.
  edit_settings([](app::Settings& s) { s.independent_turret = false; });
  online.exchanged.clear();
  km.dx = 40;
  read_pads();
  ASSERT_EQ(online.exchanged.size(), 1u);
  EXPECT_EQ(online.exchanged[0].buttons & app::turret_bits::mask, 0);
}

// The independent turret is off in dedicated play: a client whose player has it on sends the pad
// as without it (the controller's C-left and C-right, the mouse neither captured nor firing).
TEST_F(InputCallbacks, InDedicatedPlayTheTurretIsOffAndItsControlsAreThePads) {
  VirtualPad& pad = attach();
  app::poll_input();
  edit_settings([](app::Settings& s) { s.independent_turret = true; });
  online.client = true;
  online.client_seat = 0;
  km.buttons = SDL_BUTTON_RMASK | SDL_BUTTON_LMASK;
  km.dx = 40;
  set_pad(pad, {{SDL_CONTROLLER_AXIS_RIGHTX, -32767}, {SDL_CONTROLLER_AXIS_RIGHTY, -32767}});
  for (int read = 0; read < 2; ++read) {
    online.sent_to_client.clear();
    read_pads();
    ASSERT_EQ(online.sent_to_client.size(), 1u);
    EXPECT_EQ(online.sent_to_client[0].buttons, app::pad::c_up | app::pad::c_left) << read;
    EXPECT_FALSE(app::mouse_turret_captured.load()) << read;
  }
  app::apply_relative_mouse_mode();
  EXPECT_TRUE(km.relative_modes.empty()) << "the mouse stays free";
}

TEST_F(InputCallbacks, TheHeadlessHostPlaysItsScriptFromTheGameStart) {
  app::startup_state().headless_online = true;
  app::startup_state().headless_online_host = true;
  online.seat = 0;
  km.keys = {SDL_SCANCODE_X};  // local input is ignored in headless play
  read_pads();                 // before the start: not counted
  testsupport::RecordingRuntime runtime;
  runtime.loop = false;
  app::set_runtime(&runtime);
  app::pump_frame_events(nullptr);
  ASSERT_TRUE(app::game_start_requested());
  for (int poll = 0; poll <= 605; poll++) read_pads();

  ASSERT_EQ(online.exchanged.size(), 1u + 606u) << "one exchange per controller read";
  const auto at = [](int poll) { return online.exchanged[1 + poll]; };
  EXPECT_EQ(online.exchanged[0], Input{});
  EXPECT_EQ(at(0), Input{});
  EXPECT_EQ(at(141), Input{});
  EXPECT_EQ(at(142), (Input{app::pad::a, 0, 0}));
  EXPECT_EQ(at(147), Input{});
  EXPECT_EQ(at(384), (Input{app::pad::dpad_down, 0, 0}));
  EXPECT_EQ(at(564), (Input{0, 0, 1.0f}));
  EXPECT_EQ(at(600), (Input{app::pad::a, 0, 0}));
  EXPECT_EQ(at(604), (Input{app::pad::a, 0, 0}));
  EXPECT_EQ(at(605), Input{});
}

}  // namespace input_callbacks_test
}  // namespace
