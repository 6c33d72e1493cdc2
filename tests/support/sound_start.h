#pragma once
// The game data without which the sound start-up cannot run over an otherwise empty cartridge:
// the audio thread's hook table (gameInit's soundInit hands it to the music player, whose audio
// thread calls through it), the doubles that turn microseconds into samples (the synthesizer's
// frame loop advances by them) and the jump table at the start of the audio microcode's data
// segment (every command of a task dispatches through it).
#include "tests/support/cartridge.h"

namespace gametest {

void put_sound_start(testsupport::CartridgeBuilder& cart);

}  // namespace gametest
