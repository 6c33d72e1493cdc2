#pragma once
// The settings overlay's "Online" tab: the online status, the relay slot and the peers seen, the
// public lobbies with their Join buttons, hosting and disconnecting. It only draws and starts the
// Context's online tasks; it reads the task, relay and lockstep members without the Context's
// mutex, as a display. Graphics thread, inside the overlay's frame.
namespace app {

class Context;

// Where "Open service dashboard" leads.
inline constexpr char kServiceDashboardUrl[] = "https://lobby.invalid/dashboard";

void draw_online_panel(Context& context);

}  // namespace app
