#pragma once
// The synchronized restart into an online session: once a lobby is hosted or joined, a fresh copy
// of the program starts with "--online-resume" and the running cartridge's path, the session
// credentials in its environment ("VELK_ONLINE_ROLE", "VELK_ONLINE_SESSION",
// "VELK_ONLINE_RELAY_HOST", "VELK_ONLINE_RELAY_PORT", "VELK_ONLINE_TOKEN", "VELK_ONLINE_LOBBY",
// "VELK_ONLINE_HOST_SECRET", "VELK_ONLINE_LOCAL_VIEW"), and the running copy quits. The new
// process reads and removes them (`take_restart_credentials`) and boots in step with its peer.
//
// The running process's environment is never changed: the new one gets a copy of it with the
// credentials added. It inherits no descriptor but the standard three. Nothing here prints the
// credentials or puts them in a status text.
#include <cstdint>
#include <filesystem>
#include <string>

#include "online/master_client.h"

namespace app {

class Context;

// Caller holds the Context's online mutex. The cartridge is `last_rom_path` of the settings the
// runtime was started with. True when the new process was started and the running one asked to
// quit (the Context's session is then handed over); the outcome is in `online_status`.
bool restart_into_online_session(Context& context, bool host, uint64_t session_id,
                                 const velk::RelayEndpoint& relay, const std::string& token,
                                 const std::string& lobby_id, const std::string& host_secret);

// The program the restart starts; empty (the default) for this one. Tests point it elsewhere.
void set_restart_program(const std::filesystem::path& program);

}  // namespace app
