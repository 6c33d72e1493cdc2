#pragma once
// The settings overlay: the "Velkor Settings" window that F10 opens over the game. It edits the
// Context's copy of the settings in nine tabs; Apply & Save writes settings.ini, hands the record
// to the input side and has the graphics thread re-apply the video settings and texture packs.
// Binding rows capture a key (through Dear ImGui's key state on the graphics thread) or a
// controller input (through the main thread's event routing, under the Context's remap_mutex).
//
// Threads: `toggle_settings_overlay`, `settings_overlay_open` and `route_overlay_event` on the
// main thread; the drawing on the graphics thread, inside the renderer's inspector frame.
#include <filesystem>
#include <string>

union SDL_Event;

namespace Vexel {
class StateApplication;
}

namespace app {

class Context;
struct HostServices;

// Where "Open support page" leads.
inline constexpr char kSupportPageUrl[] = "https://velkor.invalid/support";

// F10: opens the overlay from the settings in effect (the last Apply & Save's, else those the
// game started with), or asks it to close.
void toggle_settings_overlay();
// Whether the live Context's overlay is shown.
bool settings_overlay_open();
// Every event the main thread polls; false (not consumed) without a live Context.
bool route_overlay_event(const SDL_Event& event);

// One frame of the window, drawn into the current ImGui frame; `ui` is the Context's renderer
// application (its interface flag and closing countdown).
void draw_settings_window(Context& context, Vexel::StateApplication& ui);

// A slider over a 0..1 value shown and edited as a percentage (clamped to 0..100 %); true when
// it changed the value.
bool percent_slider(const char* label, float& value);
// One binding row of the "Keyboard" tab (`index` 0..17): its button arms a capture, and the next
// key pressed while it is armed becomes `binding` (Escape cancels, F10 is never taken).
void keyboard_binding_row(Context& context, const char* label, std::string& binding, int index);
// One binding row of a player's "Controller bindings" (`player` 0..3, `input` 0..13): its button
// arms a capture, and the controller input the event routing captured becomes `binding` on a
// later frame (Escape cancels). Takes the Context's remap_mutex.
void controller_binding_row(Context& context, const char* label, std::string& binding, int player,
                            int input);

// Creates the folder (and its parents) and opens it in the system's file browser. A failed
// creation throws std::filesystem::filesystem_error; a browser that cannot be started is
// reported on the error stream.
void open_folder(const std::filesystem::path& folder);
// A percent-encoded "file://" URL of an absolute path.
std::string file_url(const std::filesystem::path& path);

// Puts the overlay's toggle, state and event routing into their slots.
void use_settings_overlay(HostServices& services);

}  // namespace app
