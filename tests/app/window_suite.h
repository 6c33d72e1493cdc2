#pragma once
// What the host's tests on lavapipe share: the lavapipe driver, none of the renderer context's
// environment switches, SDL's video and a lazily mapped console memory image.
#include <SDL.h>
#include <stdlib.h>

#include <cstdint>

#include "platform/memory.h"
#include "renderer/display/rdram_view.h"
#include "tests/renderer/rhi/vulkan_test_support.h"

namespace hosttest {

// False (SDL's error) when there is no display.
inline bool begin_window_suite() {
  vulkantest::pinLavapipe(true);
  unsetenv("VELK_VEXEL_INSPECTOR");
  unsetenv("VELK_VEXEL_DEVELOPER");
  unsetenv("VELK_SETTINGS_OPEN");
  return SDL_Init(SDL_INIT_VIDEO) == 0;
}

inline uint8_t* map_console_memory() {
  return static_cast<uint8_t*>(platform::map_lazy(Vexel::kRDRAMViewSize));
}

inline void end_window_suite(uint8_t* rdram) {
  SDL_Quit();
  platform::release_address_space(rdram, Vexel::kRDRAMViewSize);
}

}  // namespace hosttest
