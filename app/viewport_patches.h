#pragma once
// The game's display-list data in the cartridge image, patched once at the game start, after the
// mods loaded (so on the output of a mod's cartridge patch): six scissor corners widened to the
// frame edge (320, 240 in place of 319, 239), and in an online game that shows only this
// machine's player ("VELK_ONLINE_LOCAL_VIEW" = "host" or "client") the two-player split-screen
// templates rewritten so that the local view fills the screen and the other one shrinks to a 1x1
// box. The image has passed the cartridge check, or a patched one the rules below, so a word that
// differs from the expected one means the runtime holds another image: the process stops with a
// message.
#include <cstdint>
#include <span>
#include <string>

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

// Why the game cannot run on `image`, the output of a mod's cartridge patch, or empty: it must be
// a big-endian cartridge image of 8 MiB whose header names the game and that holds every word
// these patches check (the templates too when a local view is set), so that they go on it.
std::string patched_image_refusal(std::span<const uint8_t> image);

// Puts apply_viewport_patches into `services` and patched_image_refusal into the runtime's rules
// for a patched image (quorl::set_patched_image_rules).
void use_viewport_patches(HostServices& services);

}  // namespace app
