// The offline body of the bus-volume hook: the requested level of each bus, written unscaled
// into the music player's volume halfwords.
#include <algorithm>
#include <atomic>

#include "game/devices/console_call.h"
#include "game/devices/devices.h"
#include "game/hooks.h"

namespace game {

namespace {
// Requested levels of the effects and music buses; both start at full volume.
std::atomic<int32_t> g_requested[2] = {32767, 32767};
}  // namespace

void offline_set_bus_volume_hook(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t buses = devices::arg(ctx, 0);
  const int32_t level = std::clamp(static_cast<int32_t>(devices::arg(ctx, 1)), 0, 32767);
  if (buses & sound::kBusEffects) {
    g_requested[0] = level;
    wr16(rdram, player::kEffectsVolume, static_cast<uint16_t>(level));
  }
  if (buses & sound::kBusMusic) {
    g_requested[1] = level;
    wr16(rdram, player::kMusicVolume, static_cast<uint16_t>(level));
  }
}

quorl_func* set_bus_volume_hook = &offline_set_bus_volume_hook;

}  // namespace game
