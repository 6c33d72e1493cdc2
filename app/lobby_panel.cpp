/*
 * Draws the online tab anew each frame from the Context's state and turns clicks into Context
 * calls. A button call gives true in the frame of its click, so each action starts in the middle
 * of drawing. Whether a task runs and whether the relay is in use are read once near the top, and
 * those two answers enable or disable the controls for the rest of the frame.
 */
#include "app/lobby_panel.h"

#include <SDL.h>
#include <imgui.h>

#include <algorithm>
#include <cstdio>

#include "app/host_context.h"
#include "online/relay_session.h"
#include "online/service_text.h"

namespace app {

namespace {

void section_title(const char* title) {
  ImGui::Spacing();
  ImGui::TextUnformatted(title);
  ImGui::Separator();
}

}  // namespace

void draw_online_panel(Context& context) {
  section_title("Online Multiplayer");
  ImGui::TextWrapped(
      "Networking remains offline until Refresh, Host, or Join is selected. Relay play requires no "
      "port forwarding or UPnP and does not disclose your address to other players.");
  const velk::LockstepState& online = context.lockstep.state();
  ImGui::TextWrapped("Status: %s", online.status.c_str());

  const bool busy = context.online_task_running();
  // A session object can exist while idle, so both tests count. The null test comes first, and the
  // block below may use `session` because `relay_active` implies it is set.
  const bool relay_active =
      online.session != nullptr && online.session->state() != velk::RelaySession::kIdle;
  if (relay_active) {
    const auto peers =
        static_cast<unsigned>(std::count(online.seats_seen.begin(), online.seats_seen.end(), true));
    ImGui::Text("Relay slot: %u | Remote peers observed: %u",
                static_cast<unsigned>(online.session->bound_seat()), peers);
    if (online.hosting && peers == 0) {
      ImGui::TextWrapped(
          "Keep this overlay open until a remote peer is observed. Then close F10 on every device "
          "before navigating the game menus.");
    }
  }

  // Covers the name field and the slider too, so they cannot be edited during a task or a session.
  // Disconnect is drawn after the matching end and stays clickable.
  ImGui::BeginDisabled(busy || relay_active);
  if (ImGui::Button("Refresh public lobbies")) context.browse_online();
  ImGui::SameLine();
  // The short circuit opens the page only on a click; SDL gives 0 for success.
  if (ImGui::Button("Open service dashboard") && SDL_OpenURL(kServiceDashboardUrl) != 0) {
    std::fprintf(stderr, "Could not open %s: %s\n", kServiceDashboardUrl, SDL_GetError());
  }
  ImGui::InputText("Lobby name", context.lobby_name, sizeof context.lobby_name);
  ImGui::SliderInt("Maximum players", &context.max_players, 2, 4, "%d");
  if (ImGui::Button("Host public lobby")) context.host_online();
  ImGui::EndDisabled();
  if (relay_active) {
    ImGui::SameLine();
    if (ImGui::Button("Disconnect")) context.disconnect_online();
  }

  section_title("Compatible lobbies");
  if (context.lobbies.empty()) ImGui::TextDisabled("Select Refresh public lobbies.");
  for (const velk::LobbyRecord& lobby : context.lobbies) {
    // The rows' buttons share the label "Join", so the lobby's id on ImGui's ID stack tells them
    // apart.
    ImGui::PushID(lobby.id.c_str());
    // The name and the region are the service's text, shown escaped.
    ImGui::Text("%s \xE2\x80\x94 %u/%u \xE2\x80\x94 %s \xE2\x80\x94 %s",
                velk::printable_service_text(lobby.name).c_str(), unsigned(lobby.current_players),
                unsigned(lobby.max_players), velk::printable_service_text(lobby.region).c_str(),
                lobby.state.c_str());
    ImGui::SameLine();
    // A row at 2/4 in state "lobby" can be joined; at 4/4, or in another state, its button is
    // greyed out.
    const bool joinable = !busy && !relay_active && lobby.state == "lobby" &&
                          lobby.current_players < lobby.max_players;
    ImGui::BeginDisabled(!joinable);
    // The join starts only once the lobby client is reported ready.
    if (ImGui::Button("Join") && context.ensure_lobby_client()) context.join_online(lobby.id);
    ImGui::EndDisabled();
    ImGui::PopID();
  }

  ImGui::TextWrapped(
      "Experimental two-player input synchronization is active after relay binding. The host is "
      "N64 controller port 1 and the joining player is port 2. Both players must currently select "
      "the same original multiplayer mode and match settings; synchronized lobby navigation and "
      "match launch are still in development.");
  ImGui::TextWrapped(
      "In a session the host's extended visibility applies to both players; each player's screen "
      "shake and independent turret aiming are their own.");
}

}  // namespace app
