/*
 * Draws the settings window with Dear ImGui and steers SDL events to it while it is open. Opening
 * copies the settings in effect into `context.settings`, and the tabs edit that working copy; only
 * Apply & Save normalises it, writes it to disk and hands it on to the running program. Capturing
 * a binding spans frames: a row arms it, a later key or controller input fills it, and a later
 * draw of the same row stores the result. Controller captures pass between `handle_event` and the
 * rows, so their fields are guarded by `remap_mutex`. Closing is a request made through
 * `hostInterfaceState`, not an immediate teardown.
 */
#include "app/settings_overlay.h"

#include <SDL.h>
#include <imgui.h>

#include <algorithm>
#include <cstdio>
#include <exception>
#include <optional>

#include "app/bindings.h"
#include "app/host_services.h"
#include "app/live_settings.h"
#include "app/lobby_panel.h"
#include "app/host_context.h"
#include "online/boot_relay.h"
#include "online/dedicated_client.h"
#include "online/master_client.h"
#include "renderer/app/application.h"
#include "renderer/app/texture_cache.h"

namespace app {

namespace {

// Left edge of the button column, in pixels, shared by the keyboard and controller rows so that
// their buttons line up whatever the length of the label.
constexpr float kBindingButtonX = 190.0f;

// Dear ImGui's SDL back end keeps its key state by SDL scancode.
bool key_pressed(int scancode) { return ImGui::IsKeyPressed(scancode, true); }
// Pressed in this frame, not a repeat of a key held down.
bool key_pressed_once(int scancode) { return ImGui::IsKeyPressed(scancode, false); }

void section_title(const char* title) {
  ImGui::Spacing();
  ImGui::TextUnformatted(title);
  ImGui::Separator();
}

// A grey help line, wrapped to the window's width like every other line of help.
void grey_text(const char* text) {
  // TextDisabled does not wrap by itself; a wrap position of 0 means the right edge of the
  // window's content. The push must be matched by the pop below.
  ImGui::PushTextWrapPos(0.0f);
  ImGui::TextDisabled("%s", text);
  ImGui::PopTextWrapPos();
}

// The text goes through "%s" so that a percent sign in a path, a mod note or an error message is
// printed and not read as a format.
void wrapped_text(const char* text) { ImGui::TextWrapped("%s", text); }

}  // namespace

// Edits a 0..1 fraction as a percentage, so 0.25 is shown as 25%. Returns true only in a frame
// where the user changed it; otherwise `value` is left untouched and does not pick up rounding
// from the conversion there and back.
bool percent_slider(const char* label, float& value) {
  float shown = value * 100.0f;
  // Without AlwaysClamp a number typed into the slider could leave 0..100 and so store a fraction
  // outside 0..1.
  if (!ImGui::SliderFloat(label, &shown, 0.0f, 100.0f, "%.0f%%", ImGuiSliderFlags_AlwaysClamp)) {
    return false;
  }
  value = shown / 100.0f;
  return true;
}

namespace {

// A combo whose item index is the stored value.
template <typename Value>
void combo(const char* label, Value& value, const char* const* items, int count) {
  // Dear ImGui edits an int, so the value is copied out and cast back only after a choice. `items`
  // must follow the numeric order of the values without gaps: AspectRatio::wide_21_9 is 4 and
  // therefore needs the fifth string.
  int item = static_cast<int>(value);
  if (ImGui::Combo(label, &item, items, count)) value = static_cast<Value>(item);
}

// Keeps a failure to create the folder from escaping into the middle of a frame, where open Begin
// and Push calls would be left without their ends. The message goes to `settings_error`, which the
// window shows below its buttons, and to the error stream.
void open_folder_reporting(Context& context, const std::filesystem::path& folder) {
  try {
    open_folder(folder);
  } catch (const std::exception& e) {
    context.settings_error = std::string("Could not open folder: ") + e.what();
    std::fprintf(stderr, "%s\n", context.settings_error.c_str());
  }
}

void open_url(const char* url) {
  if (SDL_OpenURL(url) != 0) std::fprintf(stderr, "Could not open %s: %s\n", url, SDL_GetError());
}

}  // namespace

// `index` is both the row's identity and the value `keyboard_capture` holds while this row waits
// for a key; -1 means that no row waits. Clicking another row's button moves the capture there, so
// at most one keyboard row is armed.
void keyboard_binding_row(Context& context, const char* label, std::string& binding, int index) {
  ImGui::TextUnformatted(label);
  ImGui::SameLine(kBindingButtonX);
  // Dear ImGui shows only what stands before "##" but uses the whole text for the button's id. Two
  // actions bound to the same key, say "W##3" and "W##7", thus look alike and still act as
  // separate buttons.
  const std::string text =
      (context.keyboard_capture == index ? std::string("Press a key...") : binding) + "##" +
      std::to_string(index);
  if (ImGui::Button(text.c_str(), ImVec2(180.0f, 0.0f))) context.keyboard_capture = index;
  if (context.keyboard_capture != index) return;
  // Tested before the list of capturable keys, so Escape cancels and leaves the old binding
  // whatever that list contains.
  if (key_pressed(SDL_SCANCODE_ESCAPE)) {
    context.keyboard_capture = -1;
    return;
  }
  for (const int scancode : keyboard_capture_scancodes()) {
    if (!key_pressed(scancode)) continue;
    // A key whose result is not `bind` leaves the binding as it was, but it ends the capture too.
    // The first pressed key in the list's order wins when several go down in one frame.
    KeyboardCapture capture = keyboard_capture_result(scancode);
    if (capture.action == KeyboardCaptureAction::bind) binding = std::move(capture.name);
    context.keyboard_capture = -1;
    return;
  }
}

// Arms a capture for one input of one player and takes its result. `handle_event` puts the name of
// the pressed input in `captured_controller_input`, and this row moves it into `binding` the next
// time it is drawn. The mutex is held for the whole row so that the armed pair and the captured
// name are seen together.
void controller_binding_row(Context& context, const char* label, std::string& binding, int player,
                            int input) {
  std::lock_guard lock(context.remap_mutex);
  ImGui::TextUnformatted(label);
  ImGui::SameLine(kBindingButtonX);
  bool captured =
      context.controller_capture_player == player && context.controller_capture_input == input;
  // The hidden part carries player and input, for example "##controller-0-3", so rows showing the
  // same binding keep distinct ids.
  const std::string text =
      (captured ? std::string("Press a controller input...") : binding_label(binding)) +
      "##controller-" + std::to_string(player) + "-" + std::to_string(input);
  if (ImGui::Button(text.c_str(), ImVec2(220.0f, 0.0f))) {
    context.controller_capture_player = player;
    context.controller_capture_input = input;
    // A name left from an earlier capture would otherwise be taken a few lines below, in the same
    // frame, before the user has pressed anything.
    context.captured_controller_input.clear();
    captured = true;
  }
  if (!captured) return;
  if (key_pressed(SDL_SCANCODE_ESCAPE)) {
    context.controller_capture_player = -1;
    context.controller_capture_input = -1;
    context.captured_controller_input.clear();
    return;
  }
  // Empty means that no usable input has arrived yet; the capture stays armed and is looked at
  // again in the next frame.
  if (context.captured_controller_input.empty()) return;
  binding = std::move(context.captured_controller_input);
  // A moved-from string has no guaranteed content, and the next check relies on it being empty.
  context.captured_controller_input.clear();
  context.controller_capture_player = -1;
  context.controller_capture_input = -1;
}

namespace {

// The controls write straight into the working copy, so moving them changes nothing in the running
// game until Apply & Save.
void video_tab(Context& context) {
  Settings& s = context.settings;
  static const char* const modes[] = {"Windowed", "Borderless", "Fullscreen"};
  combo("Window mode", s.window_mode, modes, 3);
  ImGui::SliderInt("Window width", &s.window_width, 640, 7680, "%d");
  ImGui::SliderInt("Window height", &s.window_height, 480, 4320, "%d");
  static const char* const aspects[] = {"Original 4:3", "Match window", "16:9",
                                        "16:10",        "21:9",         "32:9"};
  combo("Aspect ratio", s.aspect_ratio, aspects, 6);
  grey_text("Widescreen projection applies immediately; game-specific HUD validation is ongoing.");
  ImGui::SliderFloat("Internal render scale", &s.render_scale, 0.5f, 8.0f, "%.2fx");
  static const char* const samples[] = {"Off", "MSAA 2x", "MSAA 4x", "MSAA 8x"};
  static constexpr int32_t sample_values[] = {0, 2, 4, 8};
  // Turns the sample count into a list index: 0, 2 and 4 halve to 0, 1 and 2, while 8 would give 4
  // and is mapped to 3 by hand. The clamp keeps an odd value from indexing outside the four items.
  int item = s.antialiasing == 8 ? 3 : std::clamp(s.antialiasing / 2, 0, 3);
  if (ImGui::Combo("Antialiasing", &item, samples, 4)) s.antialiasing = sample_values[item];
  ImGui::Checkbox("VSync", &s.vsync);
  // The checkbox has no field of its own: a limit above 0 counts as ticked. Ticking it starts at
  // 60 and clearing it stores 0, so the earlier limit is not remembered.
  bool limited = s.frame_limit > 0;
  if (ImGui::Checkbox("Custom presentation frame limit", &limited)) s.frame_limit = limited ? 60 : 0;
  if (s.frame_limit > 0) {
    ImGui::SliderInt("Frame limit", &s.frame_limit, 20, 360, "%d FPS");
    grey_text("Gameplay simulation remains at its original rate.");
  }
}

// u8string gives UTF-8 whatever the platform's native path encoding is, and Dear ImGui expects
// UTF-8. The copy is needed because its characters are char8_t and not char.
std::string path_text(const std::filesystem::path& path) {
  const std::u8string text = path.u8string();
  return std::string(text.begin(), text.end());
}

// The mods the start found in the "mods" folder: each opened one with whether it is enabled, and
// each package left out with the reason its line on the terminal gave.
void installed_mods(Context& context) {
  const quorl::FoundMods& found = context.found_mods;
  const std::filesystem::path folder = context_data_folder() / "mods";
  section_title("Installed mods");
  wrapped_text("Place .mfm mods or unpacked mod folders containing mod.json in:");
  wrapped_text(path_text(folder).c_str());
  if (ImGui::Button("Open mods folder")) open_folder_reporting(context, folder);
  if (found.mods.empty()) grey_text("No mods found.");
  for (const quorl::FoundMod& mod : found.mods) {
    const char* name = mod.name.c_str();
    const char* id = mod.mod_id.c_str();
    ImGui::Bullet();
    // The colour pushed for a mod that was not opened is popped within the same case, so it cannot
    // tint the mods after it.
    switch (mod.state) {
      case quorl::FoundMod::State::enabled:
        if (mod.own_game_mode) {
          ImGui::TextWrapped("%s (%s): enabled; it loads only in its own game mode", name, id);
        } else {
          ImGui::Text("%s (%s): enabled", name, id);
        }
        break;
      case quorl::FoundMod::State::needed:
        ImGui::TextWrapped("%s (%s): enabled, as an enabled mod needs it", name, id);
        break;
      case quorl::FoundMod::State::disabled:
        ImGui::Text("%s (%s): disabled", name, id);
        break;
      case quorl::FoundMod::State::not_opened:
        ImGui::PushStyleColor(ImGuiCol_Text, ImVec4(1.0f, 0.45f, 0.35f, 1.0f));
        ImGui::TextWrapped("%s: not loaded: %s", name, mod.reason.c_str());
        ImGui::PopStyleColor();
        break;
    }
    // Refers to the item drawn last, which is the text line from the switch, so the tooltip with
    // the package's path must come directly after it.
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", path_text(mod.package).c_str());
  }
  if (!found.notes.empty()) {
    ImGui::Separator();
    wrapped_text("These mod files were not used as they are:");
    for (const std::string& note : found.notes) wrapped_text(note.c_str());
  }
  if (!found.list_path.empty()) {
    // Does by hand what `grey_text` does, because this line needs a formatted path and `grey_text`
    // takes finished text only.
    ImGui::PushTextWrapPos(0.0f);
    ImGui::TextDisabled("To turn a mod on or off, add its id to the list \"enabled_mods\" in %s or take it out, "
                        "then start again.",
                        path_text(found.list_path).c_str());
    ImGui::PopTextWrapPos();
  }
}

// Which online rule holds for the settings: lockstep (a synchronized boot, whose agreed settings
// are the host's), a dedicated match (a joined client plays the authority's, once its first state
// has come) or none.
enum class OnlineRule { none, lockstep, dedicated };

// Asked anew whenever a tab is drawn, so the notes follow a session that starts or ends while the
// window is open. A synchronized boot takes precedence should both states be active.
OnlineRule online_rule() {
  if (velk::synchronized_boot_state().active) return OnlineRule::lockstep;
  if (velk::dedicated_client_active()) return OnlineRule::dedicated;
  return OnlineRule::none;
}

// The checkboxes keep editing the player's own settings during an online session. The notes below
// them report the value in force there, which comes from the session and may differ from the box.
void mods_tab(Context& context) {
  Settings& s = context.settings;
  const OnlineRule online = online_rule();
  ImGui::Checkbox("Extended visibility (remove distance fog)", &s.extended_visibility);
  wrapped_text(
      "Extends the projection and world culling range. This can reveal level geometry that the "
      "original game never intended to show at once.");
  if (online == OnlineRule::lockstep) {
    grey_text(velk::synchronized_boot_state().settings.extended_visibility
                  ? "Online: the host's choice applies to both players in this session: on."
                  : "Online: the host's choice applies to both players in this session: off.");
  } else if (online == OnlineRule::dedicated) {
    // The match settings are absent until the server's first state has come; until then the note
    // names the rule without claiming on or off.
    const std::optional<velk::SessionSettings> match = velk::dedicated_client_match_settings();
    grey_text(!match ? "Online: the dedicated server's choice applies to every player in this match."
              : match->extended_visibility
                  ? "Online: the dedicated server's choice applies to every player in this match: on."
                  : "Online: the dedicated server's choice applies to every player in this match: off.");
  }
  ImGui::Separator();
  ImGui::Checkbox("Independent dual-stick turret aiming", &s.independent_turret);
  wrapped_text(
      "Turreted vehicles retain hull movement on the left stick while the right stick rotates the "
      "turret. Primary fire and turret-aimed weapons use the turret; deployables retain their "
      "original behavior.");
  wrapped_text(
      "Mouse: WASD drives, left click fires, and holding right click captures the mouse for turret "
      "aiming.");
  // The slider is greyed out while independent aiming is off, but its value is kept and comes back
  // with the checkbox.
  ImGui::BeginDisabled(!s.independent_turret);
  ImGui::SliderFloat("Mouse turret sensitivity", &s.mouse_turret_sensitivity, 0.25f, 4.0f, "%.2fx");
  ImGui::EndDisabled();
  if (online == OnlineRule::lockstep) {
    grey_text("Online: each player's own choice; your turret aiming travels with your controller input.");
  } else if (online == OnlineRule::dedicated) {
    grey_text("Online: off in a dedicated match; turrets turn with C-left and C-right, as without it.");
  }
  grey_text("Both gameplay mods are disabled by default.");
  installed_mods(context);
}

void textures_tab(Context& context) {
  Settings& s = context.settings;
  const std::filesystem::path folder = context_data_folder() / "texture-packs";
  ImGui::Checkbox("Enable texture packs", &s.textures_enabled);
  wrapped_text("Place Vexel .vxz packs or unpacked pack directories containing vexel.json in:");
  wrapped_text(folder.string().c_str());
  if (ImGui::Button("Open texture-packs folder")) open_folder_reporting(context, folder);
  ImGui::SameLine();
  // The button stands first in the condition so that it is drawn even without an application; a
  // click then does nothing.
  if (ImGui::Button("Rescan now") && context.application != nullptr) context.refresh_texture_packs();
  section_title("Discovered packs");
  if (context.texture_packs.empty()) grey_text("No .vxz files or unpacked Vexel packs found.");
  for (const TexturePackEntry& pack : context.texture_packs) {
    const char* kind = pack.archive ? ".vxz" : "directory";
    const char* name = pack.display_name.c_str();
    ImGui::Bullet();
    // `loaded` and `problem` are independent: a pack can be loaded and still have something to
    // report, or be out of use with a reason. The last branch, neither loaded nor with a problem,
    // shows just the name and kind without claiming a state.
    if (pack.loaded && pack.problem.empty()) {
      ImGui::Text("%s (%s): loaded", name, kind);
    } else if (pack.loaded) {
      ImGui::TextWrapped("%s (%s): loaded, but %s", name, kind, pack.problem.c_str());
    } else if (!pack.problem.empty()) {
      ImGui::PushStyleColor(ImGuiCol_Text, ImVec4(1.0f, 0.45f, 0.35f, 1.0f));
      ImGui::TextWrapped("%s (%s): not loaded: %s", name, kind, pack.problem.c_str());
      ImGui::PopStyleColor();
    } else {
      ImGui::Text("%s (%s)", name, kind);
    }
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", pack.path.string().c_str());
  }
  if (!context.texture_pack_status.empty()) {
    ImGui::Separator();
    wrapped_text(context.texture_pack_status.c_str());
  }
  // Both the application and its texture cache may be absent, and the progress line appears only
  // while images remain: 3 of 10 is shown, 10 of 10 or 0 of 0 is not.
  if (context.application != nullptr && context.application->textureCache != nullptr) {
    const Vexel::PreloadProgress preloads = context.application->textureCache->preloadProgress();
    if (preloads.done < preloads.total) {
      const std::string progress = "Preloading texture-pack images: " + std::to_string(preloads.done) +
                                   " of " + std::to_string(preloads.total);
      grey_text(progress.c_str());
    }
  }
  grey_text(
      "Apply & Save reloads all discovered packs. DDS packs with a low-mip cache provide the "
      "smoothest streaming.");
}

void audio_tab(Context& context) {
  Settings& s = context.settings;
  percent_slider("Master volume", s.master_volume);
  percent_slider("Music volume", s.music_volume);
  percent_slider("Effects volume", s.effects_volume);
  ImGui::Checkbox("Mono audio", &s.mono);
  grey_text(
      "Master applies to the final mix; music and effects use the game's separate libmus buses. "
      "Mono averages both output channels.");
}

void accessibility_tab(Context& context) {
  Settings& s = context.settings;
  percent_slider("Screen shake", s.screen_shake);
  grey_text("0% removes random camera displacement while preserving gameplay recoil and timing.");
  const OnlineRule online = online_rule();
  if (online == OnlineRule::lockstep) {
    grey_text("Online: your own setting; it shapes only what you see, the other player keeps theirs.");
  } else if (online == OnlineRule::dedicated) {
    grey_text("Online: your own setting; it shapes only what you see, the other players keep theirs.");
  }
}

void controllers_tab(Context& context) {
  Settings& s = context.settings;
  static const char* const slots[] = {"Disabled", "Controller 1", "Controller 2", "Controller 3",
                                      "Controller 4"};
  for (int i = 0; i < int(settings_player_count); ++i) {
    // The widgets carry the same labels for every player. The pushed id keeps them apart; without
    // it, "Deadzone" of player 1 and player 2 would share one id.
    ImGui::PushID(i);
    PlayerInputSettings& player = s.players[size_t(i)];
    section_title(("Player " + std::to_string(i + 1)).c_str());
    // Shifts the slot by one because the list starts with "Disabled": -1 becomes item 0 and slot 3
    // becomes item 4. The clamp covers a slot outside -1..3, and the choice is shifted back when
    // stored.
    int item = std::clamp(player.controller_slot + 1, 0, 4);
    if (ImGui::Combo("Controller", &item, slots, 5)) player.controller_slot = item - 1;
    ImGui::SliderFloat("Deadzone", &player.deadzone, 0.0f, 0.95f, "%.2f");
    ImGui::SliderFloat("Sensitivity", &player.sensitivity, 0.1f, 3.0f, "%.2fx");
    ImGui::Checkbox("Invert horizontal", &player.invert_x);
    ImGui::SameLine();
    ImGui::Checkbox("Invert vertical", &player.invert_y);
    ImGui::SliderFloat("Turret sensitivity", &player.turret_sensitivity, 0.1f, 4.0f, "%.2fx");
    ImGui::Checkbox("Invert turret horizontal", &player.invert_turret_x);
    percent_slider("Rumble", player.rumble_strength);
    // The rows run only while the node is open, and TreePop belongs only to an open node. A
    // captured input therefore waits for its row to be drawn; Escape still cancels it from the
    // window.
    if (ImGui::TreeNode("Controller bindings")) {
      ControllerBindings& bindings = s.controllers[size_t(i)];
      for (int input = 0; input < int(controller_binding_count); ++input) {
        controller_binding_row(context, controller_binding_inputs[size_t(input)].label,
                               bindings.names[size_t(input)], i, input);
      }
      ImGui::TreePop();
    }
    ImGui::PopID();
  }
}

// The loop index selects the label and the binding and also serves as the capture id, so the table
// of inputs and `keyboard.names` must keep the same order.
void keyboard_tab(Context& context) {
  for (int index = 0; index < int(keyboard_binding_count); ++index) {
    keyboard_binding_row(context, keyboard_binding_inputs[size_t(index)].label,
                         context.settings.keyboard.names[size_t(index)], index);
  }
}

// Accepts both separators, so "roms\game.z64" and "roms/game.z64" both give "game.z64". A path
// without a separator is returned whole.
std::string file_name_of(const std::string& path) {
  const size_t slash = path.find_last_of("/\\");
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

void system_tab(Context& context) {
  Settings& s = context.settings;
  section_title("ROM startup");
  if (!s.last_rom_path.empty()) {
    ImGui::TextWrapped("Next launch: %s", s.last_rom_path.c_str());
  } else {
    wrapped_text("The native ROM picker will open on the next launch.");
  }
  // Empties only the working copy. The next launch is affected once Apply & Save has written it.
  if (ImGui::Button("Open ROM picker next launch")) s.last_rom_path.clear();
  bool shown = false;
  for (size_t i = 0; i < s.recent_roms.size(); ++i) {
    const std::string& rom = s.recent_roms[i];
    // Unused places in the fixed-size recent list are empty strings; `shown` records whether there
    // was anything to list.
    if (rom.empty()) continue;
    shown = true;
    // Two recent files in different folders can have the same file name and hence the same button
    // label; the index keeps their ids distinct.
    ImGui::PushID(int(i));
    const std::string label = "Use " + file_name_of(rom) + " next launch";
    if (ImGui::Button(label.c_str())) s.last_rom_path = rom;
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", rom.c_str());
    ImGui::PopID();
  }
  if (!shown) grey_text("No recently verified ROM paths yet.");
  grey_text("Changing ROMs takes effect after restarting the game.");
  section_title("Support and files");
  if (ImGui::Button("Open saves and settings folder")) open_folder_reporting(context, context_data_folder());
  ImGui::SameLine();
  if (ImGui::Button("Open support page")) open_url(kSupportPageUrl);
}

// Pairs a tab's caption with the function that draws its contents. A new tab needs just a function
// taking the context and an entry in the table below, whose order is the order on screen.
struct SettingsTab {
  const char* name;
  void (*draw)(Context& context);
};

constexpr SettingsTab settings_tabs[] = {
    {"Video", video_tab},
    {"Mods", mods_tab},
    {"Textures", textures_tab},
    {"Audio", audio_tab},
    {"Accessibility", accessibility_tab},
    {"Controllers", controllers_tab},
    {"Keyboard", keyboard_tab},
    {"Online", draw_online_panel},
    {"System", system_tab},
};

// Normalises the working copy itself before anything else, so the file, the running program and
// the open window all get the same repaired values. A failed save is reported in the window and
// does not stop the rest.
void apply_and_save(Context& context) {
  normalize_settings(context.settings);
  try {
    save_settings(context.settings, context_data_folder() / "settings.ini");
    context.settings_error.clear();
  } catch (const std::exception& e) {
    context.settings_error = std::string("Could not save settings: ") + e.what();
    std::fprintf(stderr, "%s\n", context.settings_error.c_str());
  }
  // The values are the user's choice for this run even when they could not be stored: the input
  // side and the renderer take them, and the window opens from them from now on.
  record_applied_settings(context.settings);
  set_pending_settings(context.settings);
  // Raised last, after the values have been handed over, so that the request to apply does not
  // precede the settings it is about.
  context.settings_apply_pending = true;
}

// Restore defaults: every setting the window edits as a first start has it. Which cartridge the
// next start opens and the recent ones are no setting but the program's memory, and stay.
void restore_defaults(Settings& settings) {
  // The two remembered fields are moved out of the old settings before these are overwritten as a
  // whole; assigning first would lose them. Nothing is saved here, so closing the window without
  // Apply & Save drops the restored defaults.
  Settings defaults = default_settings();
  defaults.last_rom_path = std::move(settings.last_rom_path);
  defaults.recent_roms = std::move(settings.recent_roms);
  settings = std::move(defaults);
}

// Tells whether Escape should cancel a capture instead of closing the window. Testing the player
// alone is enough for controllers, as player and input are set and cleared together.
bool capture_armed(Context& context) {
  if (context.keyboard_capture >= 0) return true;
  std::lock_guard lock(context.remap_mutex);
  return context.controller_capture_player >= 0;
}

// Resets both kinds of capture and drops a controller name that came in but was not yet taken by
// its row.
void cancel_captures(Context& context) {
  context.keyboard_capture = -1;
  std::lock_guard lock(context.remap_mutex);
  context.controller_capture_player = -1;
  context.controller_capture_input = -1;
  context.captured_controller_input.clear();
}

}  // namespace

// Opens the window when the interface is inactive and asks it to close otherwise. It does nothing
// without an application.
void toggle_settings_overlay() {
  use_current_context([](Context& context) {
    if (context.application == nullptr) return;
    if (!context.application->userInterfaceActive.load()) {
      // The interface is off: the window is not being drawn. It opens with the settings in
      // effect; a key held down now was pressed before it opened.
      context.settings = settings_in_effect();
      // An error from the last time the window was open says nothing about the settings just
      // loaded.
      context.settings_error.clear();
      context.keys_pressed_in_overlay.reset();
      // Set before the interface becomes active, so the first frame that draws the window finds it
      // and releases the keys Dear ImGui still holds.
      context.overlay_opening = true;
      context.set_user_interface_active(true);
    } else {
      // The same request `draw_settings_window` makes when its window is closed. The interface is
      // not switched off here.
      context.application->hostInterfaceState = 2;
    }
  });
}

// The answer stays false unless there is a current context whose application has its interface
// active.
bool settings_overlay_open() {
  bool open = false;
  use_current_context([&](Context& context) {
    open = context.application != nullptr && context.application->userInterfaceActive.load();
  });
  return open;
}

bool route_overlay_event(const SDL_Event& event) {
  bool consumed = false;
  use_current_context([&](Context& context) { consumed = context.handle_event(event); });
  return consumed;
}

// Returns whether the overlay took the event. While it is open, an event either serves an armed
// controller capture, is held back from the interface, or goes on to the application's filter,
// whose answer is returned.
bool Context::handle_event(const SDL_Event& event) {
  const bool key = event.type == SDL_KEYDOWN || event.type == SDL_KEYUP;
  const size_t scancode = key ? size_t(event.key.keysym.scancode) : 0;
  // Guards the bit set: a scancode beyond its size would make set, reset and test throw, so such
  // keys are passed on without being tracked.
  const bool known_key = key && scancode < keys_pressed_in_overlay.size();
  // Done before the check for an open overlay, so a release is recorded even while the window is
  // closed.
  if (known_key && event.type == SDL_KEYUP) keys_pressed_in_overlay.reset(scancode);
  if (application == nullptr || !application->userInterfaceActive.load()) return false;
  // F10 is left to the caller even while the window is open; it reaches neither a capture nor the
  // interface's filter.
  if (key && event.key.keysym.scancode == SDL_SCANCODE_F10) return false;
  if (known_key && event.type == SDL_KEYDOWN) {
    // The repeats of a key held down since before the overlay opened are no press in it.
    if (event.key.repeat == 0) {
      keys_pressed_in_overlay.set(scancode);
    } else if (!keys_pressed_in_overlay.test(scancode)) {
      // With W held while the window opens, its bit is clear and the repeats stop here. After a
      // release and a new press the bit is set, and later repeats go through.
      return false;
    }
  }
  {
    std::lock_guard lock(remap_mutex);
    // Only stores a name; the capture stays armed until its row is drawn and takes it. If several
    // inputs arrive before that, the last one wins.
    if (controller_capture_player >= 0) {
      if (event.type == SDL_CONTROLLERBUTTONDOWN) {
        std::string name = button_binding_name(event.cbutton.button);
        // A button without a binding name is swallowed all the same and leaves the capture waiting
        // for another input.
        if (!name.empty()) captured_controller_input = std::move(name);
        return true;
      }
      if (event.type == SDL_CONTROLLERAXISMOTION) {
        std::string name = axis_binding_name(event.caxis.axis, event.caxis.value);
        // A motion that yields no name is neither captured nor passed to the interface, so an
        // unusable axis value does not end the capture.
        if (name.empty()) return false;
        captured_controller_input = std::move(name);
        return true;
      }
    }
  }
  // Not under remap_mutex: the overlay takes it inside the inspector's lock, which the renderer's
  // filter takes too.
  SDL_Event copy = event;
  return application->sdlEventFilter(&copy);
}

// Runs once per frame. The order matters: held keys are released before input is read, Escape is
// judged before the tabs can disarm a capture, and the request to close comes after the window has
// been ended.
void draw_settings_window(Context& context, Vexel::StateApplication& ui) {
  // Leaves before `overlay_opening` is consumed, so the release of held keys waits for the first
  // frame in which the window is really drawn.
  if (ui.hostInterfaceState.load() == 1) return;
  ImGuiIO& io = ImGui::GetIO();
  // A key released while the window was closed never reached Dear ImGui, which would hold it
  // down for ever: every key it holds when the window opens is released.
  if (context.overlay_opening.exchange(false)) io.ClearInputKeys();
  io.ConfigFlags |= ImGuiConfigFlags_NavEnableKeyboard | ImGuiConfigFlags_NavEnableGamepad;
  const ImVec2 display = io.DisplaySize;
  // The pivot of one half places the window's centre, not its corner, on the centre of the
  // display. Both position and size are set in every frame, so the window follows a resized
  // display.
  ImGui::SetNextWindowPos(ImVec2(display.x * 0.5f, display.y * 0.5f), ImGuiCond_Always,
                          ImVec2(0.5f, 0.5f));
  // At most 760 by 650, with 40 pixels left over in each direction on a small display: 1280 by 720
  // gives 760 by 650, and 640 by 480 gives 600 by 440.
  ImGui::SetNextWindowSize(
      ImVec2(std::min(display.x - 40.0f, 760.0f), std::min(display.y - 40.0f, 650.0f)),
      ImGuiCond_Always);
  // Escape pressed while the window is open closes it, but while a key or a controller input is
  // being captured it only cancels the capture (the binding row does), and so do its repeats.
  const bool escape = key_pressed_once(SDL_SCANCODE_ESCAPE);
  // Must be decided before the tabs are drawn: the row that handles Escape disarms its capture,
  // and a check made afterwards would find none and close the window.
  bool open = !(escape && !capture_armed(context));
  // Also clears `open` when the user clicks the close button in the title bar. The result is false
  // when the contents need not be drawn, but End is still required.
  const bool shown = ImGui::Begin("Velkor Settings", &open,
                                  ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoCollapse);
  if (shown) {
    wrapped_text("F10 closes settings. Changes apply when you select Apply & Save.");
    if (ImGui::BeginTabBar("SettingsTabs")) {
      for (const SettingsTab& tab : settings_tabs) {
        // True only for the selected tab, so just one draw function runs and EndTabItem is called
        // only for that one.
        if (!ImGui::BeginTabItem(tab.name)) continue;
        tab.draw(context);
        ImGui::EndTabItem();
      }
      ImGui::EndTabBar();
    }
    // A capture whose row is not shown (another tab, a closed node) is cancelled all the same.
    if (escape) cancel_captures(context);
    ImGui::Separator();
    if (ImGui::Button("Apply & Save")) apply_and_save(context);
    ImGui::SameLine();
    if (ImGui::Button("Restore defaults")) restore_defaults(context.settings);
    ImGui::SameLine();
    // Closes without saving. The edits are dropped, since the next opening replaces the working
    // copy with the settings in effect.
    if (ImGui::Button("Close")) open = false;
    if (!context.settings_error.empty()) wrapped_text(context.settings_error.c_str());
  }
  ImGui::End();
  if (!open) ui.hostInterfaceState = 2;
}

// Builds a file URL by encoding the path piece by piece. The slashes are added unencoded between
// the pieces, so the path "/my mods/a" ends up as "/my%20mods/a" after the scheme. The empty piece
// before a leading slash adds nothing but the slash itself.
std::string file_url(const std::filesystem::path& path) {
  const std::string text = path.generic_string();
  std::string url = "file://";
  size_t begin = 0;
  while (true) {
    const size_t slash = text.find('/', begin);
    // After the last slash `slash` is npos; the length is then larger than what remains, and
    // substr cuts it to the end of the text.
    url += velk::percent_encode(std::string_view(text).substr(begin, slash - begin));
    if (slash == std::string::npos) break;
    url += '/';
    begin = slash + 1;
  }
  return url;
}

// Creates the folder first, so the button works before anything has been put there. A failed
// creation throws, but a failure to launch the file manager is only written to the error stream,
// so callers do not learn of it.
void open_folder(const std::filesystem::path& folder) {
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  if (ec) throw std::filesystem::filesystem_error("create_directories", folder, ec);
  // The path is made absolute because a file URL has no current folder to resolve a relative one
  // against.
  if (SDL_OpenURL(file_url(std::filesystem::absolute(folder)).c_str()) != 0) {
    std::fprintf(stderr, "Could not open folder: %s\n", folder.string().c_str());
  }
}

// Connects the overlay to the host's service table. The lambda drops the bool of
// `route_overlay_event`, so callers through the table are not told whether the event was consumed.
void use_settings_overlay(HostServices& services) {
  services.toggle_settings_overlay = toggle_settings_overlay;
  services.settings_overlay_open = settings_overlay_open;
  services.route_overlay_event = [](const SDL_Event& event) { route_overlay_event(event); };
}

}  // namespace app
