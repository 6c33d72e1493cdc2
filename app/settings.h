#pragma once
// The host's settings: one plain record and its text file, settings.ini.
//
// The reader never fails: it ignores what it does not know, keeps the default of a field whose
// value does not parse and clamps every field into its legal range. The writer normalises a copy
// and writes the whole file through a temporary sibling that is then moved over the old file.
#include <array>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "app/bindings.h"

namespace app {

enum class WindowMode : std::int32_t { windowed = 0, borderless = 1, fullscreen = 2 };

enum class AspectRatio : std::int32_t {
  original = 0,  // the console's 4:3
  match_window = 1,
  wide_16_9 = 2,
  wide_16_10 = 3,
  wide_21_9 = 4,
  wide_32_9 = 5,
};

inline constexpr std::int32_t settings_version = 10;
inline constexpr std::size_t recent_rom_count = 5;
inline constexpr std::size_t settings_player_count = 4;

struct PlayerInputSettings {
  float deadzone = 0.15f;
  float sensitivity = 1.0f;
  bool invert_x = false;
  bool invert_y = false;
  float turret_sensitivity = 1.0f;
  bool invert_turret_x = false;
  float rumble_strength = 1.0f;
  std::int32_t controller_slot = 0;  // which connected game controller (0..3); -1 = none
  bool operator==(const PlayerInputSettings&) const = default;
};

struct Settings {
  std::int32_t version = settings_version;
  WindowMode window_mode = WindowMode::windowed;
  std::int32_t window_width = 960;
  std::int32_t window_height = 720;
  AspectRatio aspect_ratio = AspectRatio::original;
  float render_scale = 1.0f;
  bool vsync = true;
  std::int32_t frame_limit = 0;   // frames per second; 0 = none
  std::int32_t antialiasing = 0;  // MSAA samples: 0, 2, 4 or 8
  float master_volume = 1.0f;
  float music_volume = 1.0f;
  float effects_volume = 1.0f;
  bool mono = false;
  float screen_shake = 1.0f;
  bool textures_enabled = true;
  bool extended_visibility = false;
  bool independent_turret = false;
  float mouse_turret_sensitivity = 1.0f;
  std::string last_rom_path;  // forward slashes; empty = ask with the picker
  std::array<std::string, recent_rom_count> recent_roms;  // newest first
  KeyboardBindings keyboard;
  std::array<ControllerBindings, settings_player_count> controllers;
  std::array<PlayerInputSettings, settings_player_count> players;
  bool operator==(const Settings&) const = default;
};

Settings default_settings();

// Clamps and repairs `settings` in place.
void normalize_settings(Settings& settings);

// Reads a settings file; a missing or unreadable file gives the defaults. Never throws.
Settings load_settings(const std::filesystem::path& path);

enum class SettingsFileState {
  read,          // every line was used
  missing,
  not_regular,   // a folder, FIFO or device: not opened for reading
  unreadable,
  not_settings,  // larger than any settings file: nothing is read from it
  lines_unused,  // read line by line; some lines do not parse and are not used
};

struct SettingsFileReading {
  Settings settings;  // normalised; the defaults where the file said nothing usable
  SettingsFileState state = SettingsFileState::read;
  std::size_t keys_read = 0;     // lines that set a known key
  std::size_t unused_lines = 0;  // lines that do not parse
  std::string text;              // the file's bytes as read
  // One line for the user for each line not used (up to ten, then one that counts the others),
  // or one that says why the file was not read; empty when every line was used.
  std::vector<std::string> notes;
  // load_settings_keeping_damaged: where the player's file is kept, whole (empty when it was not
  // set aside), whether a new file with `settings` has then been written at its path, and whether
  // either could not be done, so that the file stays as it is and is not written over.
  std::filesystem::path set_aside;
  bool written = false;
  bool held = false;
};

// Reads a settings file as `load_settings` does, line by line as text editors write it (LF, CR LF
// or CR line ends, a UTF-8 byte-order mark skipped, UTF-16 with its byte-order mark read as the
// text it holds, a last line without its line break read too), saying what it could not use. Never
// throws; reads at most 1 MiB and never waits on a FIFO.
SettingsFileReading read_settings_file(const std::filesystem::path& path);

// `read_settings_file`, with its notes on the error stream. A file that cannot be read, that is
// too large to be a settings file or has lines that are not used is first kept, whole, under the
// first free name of "<name>.bad", "<name>.bad2", ... (never replacing a file there; a copy of the
// same bytes kept before is named instead of a new one: platform::keep_file_aside), then replaced
// by a new file with the settings read, and a line names both. When either cannot be done, the
// line says why and the file is held: it stays as it is, and `save_settings` does not write over
// it while the program runs.
SettingsFileReading load_settings_keeping_damaged(const std::filesystem::path& path);

// Whether the last `load_settings_keeping_damaged` of `path` held the file.
bool settings_file_held(const std::filesystem::path& path);

// Writes a normalised copy of `settings` to `path` safely (platform::write_file_safely, through
// "<name>.tmp"). Throws std::filesystem::filesystem_error when the folder cannot be created and
// std::runtime_error otherwise: "unable to create settings file", "unable to write settings
// file" or "unable to replace settings file: ...", each with the settings file and the cause, or,
// for a held file, that it is not written over and why.
void save_settings(const Settings& settings, const std::filesystem::path& path);

// A window size of the settings fitted into a display's usable area (`usable_width` by
// `usable_height`, as SDL_GetDisplayUsableBounds gives it): each side at most the area's; an area
// that is not known (a side of 0 or less) leaves the size as it is.
struct WindowSize {
  std::int32_t width = 0;
  std::int32_t height = 0;
  bool operator==(const WindowSize&) const = default;
};
WindowSize fit_window_size(std::int32_t width, std::int32_t height, std::int32_t usable_width,
                           std::int32_t usable_height);

// Records a verified cartridge path as the last one and at the head of the recent list.
void remember_rom_path(Settings& settings, const std::filesystem::path& path);

}  // namespace app
