#pragma once
// How the host's settings configure the renderer: the mapping onto the renderer's
// UserConfiguration at construction, its later re-application after Apply & Save, the yes/no
// environment switches and the runtime's numbering of the graphics API in use. Plain functions of
// what they are given.
#include <cstdint>

#include "app/settings.h"
#include "renderer/rhi/user_configuration.h"

namespace app {

// Unset, "", "0", "false", "FALSE", "off" and "OFF" are false; any other value is true.
bool env_switch(const char* name);

// The renderer's developer mode: the factory's flag, or the inspector or developer switch.
bool renderer_developer_mode(bool flag);

// Fills the configuration the renderer is set up with (the graphics API is Vulkan, the native
// path here; display buffering triple, standard colour precision).
void configure_renderer(const Settings& settings, bool developer_mode,
                        Vexel::UserConfiguration& configuration);

// Re-applies the video settings that may change while the renderer runs; the API, buffering,
// colour precision and developer mode stay. True when the multisample count changed.
bool reapply_renderer_settings(const Settings& settings, Vexel::UserConfiguration& configuration);

// The runtime's numbering (1 Direct3D 12, 2 Vulkan) of the renderer's resolved API (0 Direct3D
// 12, 1 Vulkan); 0 for any other value.
uint32_t runtime_graphics_api(int32_t resolved_api);

}  // namespace app
