#pragma once
// The game's display-list data in the cartridge image, patched once at the game start: six
// scissor corners widened to the frame edge (320, 240 in place of 319, 239), and in an online game
// that shows only this machine's player ("VELK_ONLINE_LOCAL_VIEW" = "host" or "client") the
// two-player split-screen templates rewritten so that the local view fills the screen and the
// other one shrinks to a 1x1 box. The image has passed the cartridge check, so a word that differs
// from the expected one means the runtime holds another image: the process stops with a message.
#include <cstdint>
#include <span>

#include "runtime/quorl.h"

namespace app {

struct HostServices;

// The game entry's on_init: asks the runtime's cartridge image to be patched in place
// (change_rom_image). Both arguments are ignored.
void apply_viewport_patches(uint8_t* rdram, quorl_context* ctx);

enum class LocalView { host = 0, client = 1 };

// Checks the eight template blocks of the split-screen lists in `image` (big-endian cartridge
// order), then rewrites them for `view`. False, with nothing written, when a block is missing or
// differs.
bool patch_online_view_templates(std::span<uint8_t> image, LocalView view);

// Puts apply_viewport_patches into `services`.
void use_viewport_patches(HostServices& services);

}  // namespace app
