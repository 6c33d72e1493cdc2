#pragma once
// What a re-run of the match folder's test program needs to be the program as a player starts it
// on the match cartridge: the runtime the host's start-up reaches (its game start goes to the
// registered match game), and a scripted keyboard read by the host's input callbacks, which a pad
// script presses through player 1's default key bindings.
#include <SDL.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <utility>

#include "app/input_callbacks.h"
#include "app/runtime_api.h"
#include "runtime/startup.h"
#include "tests/support/runtime_game.h"

namespace matchhost {

class MatchRuntime final : public app::Runtime {
 public:
  uint64_t get_entry_vram() override { return 0xFFFFFFFF80071000ull; }
  bool register_game(const ::GameEntry&) override { return true; }
  void register_code_sections(CodeSectionTable, std::span<const CodeSection>) override {}
  void set_app_folder_path(const std::filesystem::path& path) override { quorl::set_app_folder_path(path); }
  int select_rom(const std::filesystem::path&, quorl::CartridgeImage, const std::string&) override { return 0; }
  void start_runtime(const quorl::RuntimeConfig& config) override { quorl::start_runtime(config); }
  void request_game_start(const std::string&, const std::string&) override {
    quorl::request_game_start(gametest::kBootGameId, "");
  }
  void request_quit() override { quorl::request_quit(); }
};

// The scripted keyboard: the keys of player 1's default bindings for the pad the script wants.
inline std::array<std::atomic<bool>, SDL_NUM_SCANCODES> g_keys{};
inline bool key_down(int scancode) { return scancode > 0 && scancode < SDL_NUM_SCANCODES && g_keys[scancode].load(); }
inline std::uint32_t no_buttons() { return 0; }
inline int no_motion() { return 0; }
inline void no_relative(bool) {}
inline constexpr app::KeyboardMouse kKeyboard{key_down, no_buttons, no_motion, no_relative};

inline void press(std::uint16_t buttons, float x, float y) {
  static constexpr std::pair<std::uint16_t, int> kButtonKeys[] = {
      {app::pad::a, SDL_SCANCODE_X},         {app::pad::b, SDL_SCANCODE_Z},
      {app::pad::z, SDL_SCANCODE_LSHIFT},    {app::pad::start, SDL_SCANCODE_RETURN},
      {app::pad::l, SDL_SCANCODE_Q},         {app::pad::r, SDL_SCANCODE_E},
      {app::pad::dpad_up, SDL_SCANCODE_UP},  {app::pad::dpad_down, SDL_SCANCODE_DOWN},
      {app::pad::dpad_left, SDL_SCANCODE_LEFT}, {app::pad::dpad_right, SDL_SCANCODE_RIGHT},
      {app::pad::c_up, SDL_SCANCODE_I},      {app::pad::c_down, SDL_SCANCODE_K},
      {app::pad::c_left, SDL_SCANCODE_J},    {app::pad::c_right, SDL_SCANCODE_L}};
  for (auto [button, key] : kButtonKeys) g_keys[key] = (buttons & button) != 0;
  g_keys[SDL_SCANCODE_W] = y > 0.3f;
  g_keys[SDL_SCANCODE_S] = y < -0.3f;
  g_keys[SDL_SCANCODE_D] = x > 0.3f;
  g_keys[SDL_SCANCODE_A] = x < -0.3f;
}

}  // namespace matchhost
