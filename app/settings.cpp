#include "app/settings.h"

#include <errno.h>
#include <locale.h>
#include <stdlib.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <limits>
#include <locale>
#include <map>
#include <mutex>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string_view>
#include <system_error>
#include <unordered_map>
#include <variant>
#include <vector>

#include "platform/safe_write.h"

namespace app {

namespace {

constexpr std::string_view blank_characters = " \t\r\n";

std::string_view trim(std::string_view text) {
  const std::size_t first = text.find_first_not_of(blank_characters);
  if (first == std::string_view::npos) return {};
  const std::size_t last = text.find_last_not_of(blank_characters);
  return text.substr(first, last - first + 1);
}

constexpr const char* window_mode_names[] = {"windowed", "borderless", "fullscreen"};
constexpr const char* aspect_ratio_names[] = {"original", "match_window", "16:9",
                                              "16:10",    "21:9",         "32:9"};

constexpr const char* player_field_names[] = {
    "deadzone", "sensitivity", "invert_x", "invert_y", "turret_sensitivity",
    "invert_turret_x", "rumble_strength", "controller_slot"};

// Calls `visit(key, field)` for every key of the file in the order the writer emits them.
template <class Visit>
void for_each_field(Settings& s, Visit&& visit) {
  visit("version", s.version);
  visit("video.window_mode", s.window_mode);
  visit("video.window_width", s.window_width);
  visit("video.window_height", s.window_height);
  visit("video.aspect_ratio", s.aspect_ratio);
  visit("video.render_scale", s.render_scale);
  visit("video.vsync", s.vsync);
  visit("video.frame_limit", s.frame_limit);
  visit("video.antialiasing", s.antialiasing);
  visit("audio.master_volume", s.master_volume);
  visit("audio.music_volume", s.music_volume);
  visit("audio.effects_volume", s.effects_volume);
  visit("audio.mono", s.mono);
  visit("accessibility.screen_shake", s.screen_shake);
  visit("textures.enabled", s.textures_enabled);
  visit("mods.extended_visibility", s.extended_visibility);
  visit("mods.independent_turret", s.independent_turret);
  visit("mods.mouse_turret_sensitivity", s.mouse_turret_sensitivity);
  visit("rom.last_path", s.last_rom_path);
  for (std::size_t i = 0; i < recent_rom_count; ++i) {
    visit("rom.recent" + std::to_string(i + 1), s.recent_roms[i]);
  }
  for (std::size_t i = 0; i < keyboard_binding_count; ++i) {
    visit(std::string("keyboard.") + keyboard_binding_inputs[i].file_suffix, s.keyboard.names[i]);
  }
  for (std::size_t p = 0; p < settings_player_count; ++p) {
    const std::string prefix = "controller" + std::to_string(p + 1) + ".";
    for (std::size_t i = 0; i < controller_binding_count; ++i) {
      visit(prefix + controller_binding_inputs[i].file_suffix, s.controllers[p].names[i]);
    }
  }
  for (std::size_t p = 0; p < settings_player_count; ++p) {
    const std::string prefix = "player" + std::to_string(p + 1) + ".";
    PlayerInputSettings& player = s.players[p];
    visit(prefix + player_field_names[0], player.deadzone);
    visit(prefix + player_field_names[1], player.sensitivity);
    visit(prefix + player_field_names[2], player.invert_x);
    visit(prefix + player_field_names[3], player.invert_y);
    visit(prefix + player_field_names[4], player.turret_sensitivity);
    visit(prefix + player_field_names[5], player.invert_turret_x);
    visit(prefix + player_field_names[6], player.rumble_strength);
    visit(prefix + player_field_names[7], player.controller_slot);
  }
}

// --- Reading -------------------------------------------------------------------------------

// Each setter stores a value that parses and gives null, or leaves the field and says why the
// value does not parse.

// A whole number is an optional "-" and decimal digits, and nothing else: "1,280" or "1 024" is no
// number (read up to its first non-digit it would be a quite different one).
const char* set_field(std::int32_t& field, std::string_view value) {
  value = trim(value);
  std::size_t i = 0;
  const bool negative = !value.empty() && value[0] == '-';
  if (negative) ++i;
  const std::int64_t limit =
      negative ? -static_cast<std::int64_t>(std::numeric_limits<std::int32_t>::min())
               : std::numeric_limits<std::int32_t>::max();
  std::int64_t magnitude = 0;
  const std::size_t first_digit = i;
  for (; i < value.size() && value[i] >= '0' && value[i] <= '9'; ++i) {
    magnitude = magnitude * 10 + (value[i] - '0');
    if (magnitude > limit) return "its value is too large a number";
  }
  if (i == first_digit || i != value.size()) return "its value is not a whole number";
  field = static_cast<std::int32_t>(negative ? -magnitude : magnitude);
  return nullptr;
}

locale_t c_locale() {
  static const locale_t locale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
  return locale;
}

const char* set_field(float& field, std::string_view value) {
  const std::string text(trim(value));
  if (text.empty() || c_locale() == static_cast<locale_t>(nullptr)) return "its value is not a number";
  char* end = nullptr;
  const float parsed = strtof_l(text.c_str(), &end, c_locale());
  if (end != text.c_str() + text.size() || !std::isfinite(parsed)) return "its value is not a number";
  field = parsed;
  return nullptr;
}

const char* set_field(bool& field, std::string_view value) {
  value = trim(value);
  if (value == "true" || value == "1" || value == "yes" || value == "on") {
    field = true;
  } else if (value == "false" || value == "0" || value == "no" || value == "off") {
    field = false;
  } else {
    return "its value is not true or false";
  }
  return nullptr;
}

// An empty text leaves the field (the writer writes empty recent paths): that is no error.
const char* set_field(std::string& field, std::string_view value) {
  value = trim(value);
  if (!value.empty()) field = std::string(value);
  return nullptr;
}

template <class Enum, std::size_t N>
bool set_enum(Enum& field, std::string_view value, const char* const (&names)[N]) {
  value = trim(value);
  for (std::size_t i = 0; i < N; ++i) {
    if (value == names[i]) {
      field = static_cast<Enum>(i);
      return true;
    }
  }
  return false;
}

const char* set_field(WindowMode& field, std::string_view value) {
  return set_enum(field, value, window_mode_names) ? nullptr
                                                   : "its value is not windowed, borderless or fullscreen";
}

const char* set_field(AspectRatio& field, std::string_view value) {
  return set_enum(field, value, aspect_ratio_names)
             ? nullptr
             : "its value is not original, match_window, 16:9, 16:10, 21:9 or 32:9";
}

using FieldRef =
    std::variant<std::int32_t*, float*, bool*, std::string*, WindowMode*, AspectRatio*>;

// --- Writing -------------------------------------------------------------------------------

void write_value(std::ostream& out, std::int32_t value) { out << value; }
void write_value(std::ostream& out, float value) { out << value; }
void write_value(std::ostream& out, bool value) { out << (value ? "true" : "false"); }

void write_value(std::ostream& out, const std::string& value) {
  // A line break inside a value would end the line early and let the rest of the text read back
  // as keys of its own: such a value cannot be stored and is written empty.
  if (value.find_first_of("\r\n") == std::string::npos) out << value;
}

template <class Enum, std::size_t N>
void write_enum(std::ostream& out, Enum value, const char* const (&names)[N]) {
  const auto index = static_cast<std::size_t>(value);
  out << (index < N ? names[index] : names[0]);
}

void write_value(std::ostream& out, WindowMode value) {
  write_enum(out, value, window_mode_names);
}

void write_value(std::ostream& out, AspectRatio value) {
  write_enum(out, value, aspect_ratio_names);
}

template <class T>
T clamped(T value, T low, T high) {
  if (value < low) return low;
  if (value > high) return high;
  return value;
}

}  // namespace

Settings default_settings() {
  Settings settings;
  settings.keyboard = default_keyboard_bindings();
  for (std::size_t p = 0; p < settings_player_count; ++p) {
    settings.controllers[p] = default_controller_bindings();
    settings.players[p].controller_slot = static_cast<std::int32_t>(p);
  }
  return settings;
}

void normalize_settings(Settings& s) {
  s.version = settings_version;
  s.window_width = clamped(s.window_width, 640, 7680);
  s.window_height = clamped(s.window_height, 480, 4320);
  const auto aspect = static_cast<std::int32_t>(s.aspect_ratio);
  if (aspect < 0 || aspect > 5) s.aspect_ratio = AspectRatio::original;
  s.render_scale = clamped(s.render_scale, 0.5f, 8.0f);
  s.frame_limit = clamped(s.frame_limit, 0, 1000);
  if (s.frame_limit != 0 && s.frame_limit < 20) s.frame_limit = 20;
  if (s.antialiasing != 0 && s.antialiasing != 2 && s.antialiasing != 4 && s.antialiasing != 8) {
    s.antialiasing = 0;
  }
  s.master_volume = clamped(s.master_volume, 0.0f, 1.0f);
  s.music_volume = clamped(s.music_volume, 0.0f, 1.0f);
  s.effects_volume = clamped(s.effects_volume, 0.0f, 1.0f);
  s.screen_shake = clamped(s.screen_shake, 0.0f, 1.0f);
  if (!std::isfinite(s.mouse_turret_sensitivity)) s.mouse_turret_sensitivity = 1.0f;
  s.mouse_turret_sensitivity = clamped(s.mouse_turret_sensitivity, 0.25f, 4.0f);

  std::array<std::string, recent_rom_count> recent;
  std::size_t kept = 0;
  for (const std::string& entry : s.recent_roms) {
    if (entry.empty()) continue;
    bool duplicate = false;
    for (std::size_t i = 0; i < kept; ++i) duplicate = duplicate || recent[i] == entry;
    if (!duplicate && kept < recent_rom_count) recent[kept++] = entry;
  }
  s.recent_roms = std::move(recent);

  for (ControllerBindings& bindings : s.controllers) {
    for (std::size_t i = 0; i < controller_binding_count; ++i) {
      if (bindings.names[i].empty()) bindings.names[i] = controller_binding_inputs[i].default_name;
    }
  }
  for (PlayerInputSettings& player : s.players) {
    player.deadzone = clamped(player.deadzone, 0.0f, 0.95f);
    player.sensitivity = clamped(player.sensitivity, 0.1f, 3.0f);
    if (!std::isfinite(player.turret_sensitivity)) player.turret_sensitivity = 1.0f;
    player.turret_sensitivity = clamped(player.turret_sensitivity, 0.1f, 4.0f);
    player.rumble_strength = clamped(player.rumble_strength, 0.0f, 1.0f);
    player.controller_slot = clamped(player.controller_slot, -1, 3);
  }
}

namespace {

// No settings file the program writes comes near this (about 6 KiB); a larger file is not one.
constexpr std::uint64_t settings_file_ceiling = std::uint64_t{1} << 20;

// At most this many unused lines are named one by one; one more line counts the rest.
constexpr std::size_t named_unused_lines = 10;

// A line of the file as a message shows it: at most 80 bytes, control characters as "?".
std::string shown_line(std::string_view line) {
  std::string text(line.substr(0, 80));
  for (char& c : text) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
  }
  if (line.size() > 80) text += "...";
  return text;
}

// The settings of `text`, line by line as written (a last line without its line break too);
// `keys` counts the lines that set a known key, and each line that does not parse is dropped with
// a note (the first `named_unused_lines` of them by number, then a count of the others).
Settings parse_settings(std::string_view text, const std::filesystem::path& path, std::size_t& keys,
                        std::vector<std::string>& notes, std::size_t& unused) {
  Settings settings = default_settings();
  std::unordered_map<std::string, FieldRef> fields;
  for_each_field(settings, [&](const std::string& key, auto& field) { fields.emplace(key, &field); });

  keys = 0;
  unused = 0;
  // A byte-order mark that an editor put before the first line is no part of it.
  constexpr std::string_view byte_order_mark = "\xEF\xBB\xBF";
  std::size_t start = text.starts_with(byte_order_mark) ? byte_order_mark.size() : 0;
  std::size_t number = 0;
  while (start < text.size()) {
    // Lines end as editors end them: LF, CR LF or a lone CR.
    const std::size_t end = text.find_first_of("\r\n", start);
    const std::string_view raw =
        text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    if (end == std::string_view::npos) {
      start = text.size();
    } else {
      start = end + (text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n' ? 2 : 1);
    }
    ++number;
    const std::string_view line = trim(raw);
    if (line.empty() || line[0] == '#' || line[0] == ';') continue;
    const char* reason = nullptr;
    const std::size_t equals = line.find('=');
    if (line.find('\0') != std::string_view::npos) {
      reason = "it holds binary data";
    } else if (equals == std::string_view::npos) {
      reason = "it is not a key=value line";
    } else {
      const auto found = fields.find(std::string(trim(line.substr(0, equals))));
      if (found == fields.end()) {
        reason = "its key is not a setting of this version";
      } else {
        const std::string_view value = line.substr(equals + 1);
        reason = std::visit([&](auto* field) { return set_field(*field, value); }, found->second);
        if (reason == nullptr) ++keys;
      }
    }
    if (reason == nullptr) continue;
    if (++unused <= named_unused_lines) {
      notes.push_back(path.string() + ", line " + std::to_string(number) + ", is not used: " + reason + " (" +
                      shown_line(line) + ")");
    }
  }
  if (unused > named_unused_lines) {
    const std::size_t more = unused - named_unused_lines;
    notes.push_back(path.string() + ": " + std::to_string(more) +
                    (more == 1 ? " more line is not used" : " more lines are not used"));
  }
  normalize_settings(settings);
  return settings;
}

// The text of a file saved as UTF-16 with its byte-order mark (Windows Notepad's "Unicode", little
// or big endian), as UTF-8; none for any other file. A lone surrogate becomes U+FFFD, and an odd
// last byte is no character.
std::optional<std::string> utf16_text_as_utf8(std::string_view bytes) {
  bool little = false;
  if (bytes.starts_with("\xFF\xFE")) {
    little = true;
  } else if (!bytes.starts_with("\xFE\xFF")) {
    return std::nullopt;
  }
  const auto unit_at = [&](std::size_t i) -> std::uint32_t {
    const auto first = static_cast<unsigned char>(bytes[i]);
    const auto second = static_cast<unsigned char>(bytes[i + 1]);
    return little ? first | second << 8 : first << 8 | second;
  };
  std::string text;
  text.reserve(bytes.size() / 2);
  for (std::size_t i = 2; i + 1 < bytes.size(); i += 2) {
    std::uint32_t code = unit_at(i);
    if (code >= 0xD800 && code < 0xDC00 && i + 3 < bytes.size() && unit_at(i + 2) >= 0xDC00 && unit_at(i + 2) < 0xE000) {
      code = 0x10000 + ((code - 0xD800) << 10) + (unit_at(i + 2) - 0xDC00);
      i += 2;
    } else if (code >= 0xD800 && code < 0xE000) {
      code = 0xFFFD;
    }
    if (code < 0x80) {
      text += static_cast<char>(code);
    } else if (code < 0x800) {
      text += static_cast<char>(0xC0 | code >> 6);
      text += static_cast<char>(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
      text += static_cast<char>(0xE0 | code >> 12);
      text += static_cast<char>(0x80 | (code >> 6 & 0x3F));
      text += static_cast<char>(0x80 | (code & 0x3F));
    } else {
      text += static_cast<char>(0xF0 | code >> 18);
      text += static_cast<char>(0x80 | (code >> 12 & 0x3F));
      text += static_cast<char>(0x80 | (code >> 6 & 0x3F));
      text += static_cast<char>(0x80 | (code & 0x3F));
    }
  }
  return text;
}

// Settings files that a start could neither use whole nor set aside: they are not written over
// while the program runs, with the reason a refused save gives.
struct HeldFiles {
  std::mutex mutex;
  std::map<std::filesystem::path, std::string> reasons;
};

HeldFiles& held_files() {
  static auto* files = new HeldFiles;
  return *files;
}

}  // namespace

SettingsFileReading read_settings_file(const std::filesystem::path& path) {
  SettingsFileReading reading;
  reading.settings = default_settings();
  platform::FileReadDetail detail;
  const platform::FileRead result =
      platform::read_regular_file(path, reading.text, settings_file_ceiling, &detail);
  switch (result) {
    case platform::FileRead::missing:
      reading.state = SettingsFileState::missing;
      return reading;
    case platform::FileRead::not_regular:
      reading.state = SettingsFileState::not_regular;
      reading.notes.push_back(path.string() + " is not a regular file; it is not read and every setting starts from its default");
      return reading;
    case platform::FileRead::failed:
      reading.state = SettingsFileState::unreadable;
      reading.notes.push_back(path.string() + " could not be read (" + std::strerror(detail.error) +
                              "); every setting starts from its default");
      return reading;
    case platform::FileRead::too_large:
      reading.state = SettingsFileState::not_settings;
      reading.notes.push_back(path.string() + " is not a settings file (larger than 1 MiB); every setting starts from its default");
      return reading;
    case platform::FileRead::read:
      break;
  }
  // An editor's UTF-16 is read as the text it holds.
  const std::optional<std::string> utf8 = utf16_text_as_utf8(reading.text);
  reading.settings = parse_settings(utf8 ? std::string_view(*utf8) : std::string_view(reading.text), path,
                                    reading.keys_read, reading.notes, reading.unused_lines);
  if (reading.unused_lines > 0) reading.state = SettingsFileState::lines_unused;
  return reading;
}

Settings load_settings(const std::filesystem::path& path) { return read_settings_file(path).settings; }

SettingsFileReading load_settings_keeping_damaged(const std::filesystem::path& path) {
  SettingsFileReading reading = read_settings_file(path);
  {
    // What is there now is judged anew.
    std::lock_guard lock(held_files().mutex);
    held_files().reasons.erase(path);
  }
  const bool lines_unused = reading.state == SettingsFileState::lines_unused;
  if (lines_unused || reading.state == SettingsFileState::not_settings ||
      reading.state == SettingsFileState::unreadable) {
    // A save would write the file without what this start could not read or use: the player's
    // file is first kept, whole, under a name that no later start replaces, and then replaced
    // with what was read, before the start goes on. Until the new file is in place the player's
    // is at its name, so a kill, a quit or a full disk at any point leaves its values in effect.
    // When either step fails, the file stays as it is and is not written over while the program
    // runs.
    std::string error;
    const platform::FileAside aside = platform::keep_file_aside(path, error);
    // Why the file is held: "it could not be set aside (...)" or "a new ... could not be written
    // (...)", and the same at the start, for a refused save.
    std::string why;
    std::string held_why;
    if (!aside.path.empty()) {
      try {
        save_settings(reading.settings, path);
        reading.set_aside = aside.path;
        reading.written = true;
      } catch (const std::exception& e) {
        platform::undo_file_aside(path, aside);
        why = "a new " + path.filename().string() + " could not be written (" + e.what() + ")";
        held_why = "a new " + path.filename().string() + " could not be written at the start (" + e.what() + ")";
      }
    } else {
      why = "it could not be set aside (" + error + ")";
      held_why = "it could not be set aside at the start (" + error + ")";
    }
    std::string kept;
    if (reading.written) {
      // A copy of the same bytes made by an earlier start is named, not made again.
      const std::string as =
          "kept as " + reading.set_aside.string() + (aside.existing ? " (an earlier copy of the same bytes)" : "");
      kept = lines_unused ? "the file as it was is " + as + ", and a new " + path.filename().string() +
                                " has been written with the settings read from it"
                          : "it is " + as + ", and a new " + path.filename().string() + " has been written";
    } else {
      reading.held = true;
      kept = why + ", so it is not written over: the settings of this run are not saved";
      std::lock_guard lock(held_files().mutex);
      held_files().reasons[path] = held_why + ", and it holds what this run could not read or use";
    }
    if (lines_unused) {
      reading.notes.push_back(path.string() + ": " + kept);
    } else {
      reading.notes.back() += "; " + kept;
    }
  }
  for (const std::string& note : reading.notes) std::fprintf(stderr, "%s\n", note.c_str());
  std::fflush(stderr);
  return reading;
}

bool settings_file_held(const std::filesystem::path& path) {
  std::lock_guard lock(held_files().mutex);
  return held_files().reasons.contains(path);
}

void save_settings(const Settings& settings, const std::filesystem::path& path) {
  namespace fs = std::filesystem;
  {
    std::lock_guard lock(held_files().mutex);
    const auto held = held_files().reasons.find(path);
    if (held != held_files().reasons.end()) {
      throw std::runtime_error("settings file " + path.string() + " is not written over: " + held->second);
    }
  }
  Settings copy = settings;
  normalize_settings(copy);

  const fs::path folder = path.parent_path();
  if (!folder.empty()) {
    std::error_code error;
    fs::create_directories(folder, error);
    if (error) throw fs::filesystem_error("create_directories", folder, error);
  }

  std::ostringstream text;
  text.imbue(std::locale::classic());
  text << "# Velkor PC settings\r\n";
  for_each_field(copy, [&](const std::string& key, const auto& field) {
    text << key << '=';
    write_value(text, field);
    text << "\r\n";
  });
  const std::string bytes = text.str();

  const platform::SafeWriteOptions options{.report_not_created = true};
  platform::SafeWrite result = platform::write_file_safely(path, bytes, options);
  int error = errno;
  if (result == platform::SafeWrite::not_installed) {
    // An empty folder in the settings file's place is removed and the write tried once more; a
    // file there is never deleted before the new one is in place.
    std::error_code ignored;
    if (fs::is_directory(fs::symlink_status(path, ignored))) {
      fs::remove(path, ignored);
      result = platform::write_file_safely(path, bytes, options);
      error = errno;
    }
  }
  // The failure names the settings file and the system's reason (a read-only or full folder says
  // so), and the temporary file when that is where it failed.
  const std::string cause = std::error_code(error, std::generic_category()).message();
  const std::string temporary = " (writing its temporary file " + path.filename().string() + ".tmp)";
  switch (result) {
    case platform::SafeWrite::written: return;
    case platform::SafeWrite::not_created:
      throw std::runtime_error("unable to create settings file " + path.string() + ": " + cause + temporary);
    case platform::SafeWrite::not_written:
      throw std::runtime_error("unable to write settings file " + path.string() + ": " + cause + temporary);
    case platform::SafeWrite::not_installed: break;
  }
  throw std::runtime_error("unable to replace settings file: " + cause + " (" + path.string() + ")");
}

WindowSize fit_window_size(std::int32_t width, std::int32_t height, std::int32_t usable_width,
                           std::int32_t usable_height) {
  WindowSize size{width, height};
  if (usable_width > 0 && usable_height > 0) {
    size.width = std::min(size.width, usable_width);
    size.height = std::min(size.height, usable_height);
  }
  return size;
}

void remember_rom_path(Settings& settings, const std::filesystem::path& path) {
#ifdef _WIN32
  const std::u8string utf8 = path.lexically_normal().u8string();
  std::string text(utf8.begin(), utf8.end());
  for (char& c : text) {
    if (c == '\\') c = '/';
  }
#else
  // A backslash is an ordinary file-name character here, so it is kept.
  std::string text = path.lexically_normal().string();
#endif
  if (text.empty()) return;
  std::array<std::string, recent_rom_count> recent;
  recent[0] = text;
  std::size_t kept = 1;
  for (const std::string& entry : settings.recent_roms) {
    if (kept == recent_rom_count) break;
    if (!entry.empty() && entry != text) recent[kept++] = entry;
  }
  settings.last_rom_path = std::move(text);
  settings.recent_roms = std::move(recent);
}

}  // namespace app
