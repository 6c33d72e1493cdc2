// The digest of the supported cartridge image, given by the build (VELK_ROM_SHA256).
#include "app/rom_verify.h"

#ifndef VELK_ROM_SHA256
#define VELK_ROM_SHA256 ""
#endif

namespace app {

std::string_view expected_rom_digest() { return VELK_ROM_SHA256; }

}  // namespace app
