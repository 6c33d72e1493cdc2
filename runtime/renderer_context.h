#pragma once
// The renderer context the Gfx Thread drives, and the graphics configuration it hands to it.
// The host implements the context (its windowed context and the headless one); the Gfx Thread
// owns it uniquely from the factory of the host's RendererCallbacks until its end.
#include <cstdint>

#include "runtime/callbacks.h"

namespace tessim::renderer {

// A flag byte and ten settings whose meaning belongs to the renderer context. The runtime keeps
// one zero-initialised instance; its flag is handed to the factory.
struct GraphicsConfig {
  virtual ~GraphicsConfig() = default;
  uint8_t flag = 0;
  uint32_t settings[10] = {};
};

class RendererContext {
 public:
  virtual ~RendererContext() = default;
  // Asked once after construction; a context that is not valid is destroyed at once.
  virtual bool valid() = 0;
  // 0 none, 1 dynamic libraries missing, 2 graphics API not supported, 3 graphics API failed to
  // initialise, 4 no compatible device. Asked when not valid.
  virtual uint32_t setup_result() const = 0;
  // 0 Auto, 1 D3D12, 2 Vulkan, 3 Metal.
  virtual uint32_t chosen_graphics_api() const = 0;
  // True when the new configuration was applied.
  virtual bool apply_graphics_config(const GraphicsConfig& current, const GraphicsConfig& next) = 0;
  // `task`: host pointer to the 64-byte copy of the console task record.
  virtual void run_display_list_task(const void* task) = 0;
  virtual void run_dummy_workload(uint32_t framebuffer) = 0;
  virtual void update_screen() = 0;
  virtual void shutdown() = 0;
  virtual int32_t display_refresh_rate() = 0;
  virtual float resolution_scale() = 0;
};

}  // namespace tessim::renderer
