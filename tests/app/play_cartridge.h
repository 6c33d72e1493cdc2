#pragma once
// The synthetic cartridge that velkor_play_test_host accepts (its digest is the build's
// VELK_PLAY_ROM_SHA256): the header, the display-list words the host patches at the game start,
// the constants every boot reads, the front end's and the sound's start-up data; zeros elsewhere.
#include <cstdint>
#include <vector>

namespace playtest {

std::vector<uint8_t> play_cartridge();

}  // namespace playtest
