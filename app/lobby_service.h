#pragma once
// The host's lobby calls (create, join and delete a lobby) over the lobby-service client, at the
// base URL of "VELK_MASTER_URL" or the built-in one, as build "pc-port-v2".
#include "app/host_services.h"

namespace app {

// Puts the lobby-service calls into the record's lobby slots.
void use_lobby_service(HostServices& services);

}  // namespace app
