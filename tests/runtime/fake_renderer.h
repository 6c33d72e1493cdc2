#pragma once
// A renderer context for the service-thread tests: it records every slot call (with the data it
// was given) and answers as the test scripted. The Gfx Thread calls it; tests read the records.
#include <concurrentqueue/blockingconcurrentqueue.h>

#include <array>
#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "runtime/renderer_context.h"
#include "runtime/video.h"

namespace fake {

using Registers = std::array<uint32_t, tessim::kViRegisters>;

struct Renderer {
  // Script.
  bool valid = true;
  uint32_t setup_result = 0;
  uint32_t api = 2;
  int32_t refresh_rate = 60;
  float scale = 1.0f;
  std::function<void(const void* task)> on_task;  // runs inside run_display_list_task

  // Records.
  std::mutex mutex;
  std::vector<std::string> calls;
  std::vector<Registers> screens;  // the published registers seen by each update_screen
  std::vector<std::array<uint32_t, 16>> tasks;
  tessim::renderer::WindowHandle window;
  bool flag = true;
  moodycamel::LightweightSemaphore screen_updates;  // one signal per update_screen
  moodycamel::LightweightSemaphore destroyed;

  void add(const std::string& call) {
    std::lock_guard lock(mutex);
    calls.push_back(call);
  }
  // The calls so far, leaving the record empty.
  std::vector<std::string> take_calls() {
    std::lock_guard lock(mutex);
    return std::exchange(calls, {});
  }
  std::vector<Registers> screens_so_far() {
    std::lock_guard lock(mutex);
    return screens;
  }
};

// One per process (the scenarios run in child processes).
inline Renderer& renderer() {
  static auto* r = new Renderer;
  return *r;
}

// The display-list tasks run so far, and whether every one was a graphics task (type 1).
inline size_t tasks_run() {
  std::lock_guard lock(renderer().mutex);
  return renderer().tasks.size();
}
inline bool only_graphics_tasks() {
  std::lock_guard lock(renderer().mutex);
  for (const auto& t : renderer().tasks) {
    if (t[0] != 1) return false;
  }
  return true;
}

inline std::string hex(uint32_t v) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%X", v);
  return text;
}

class FakeRendererContext final : public tessim::renderer::RendererContext {
 public:
  ~FakeRendererContext() override {
    renderer().add("destroyed");
    renderer().destroyed.signal();
  }
  bool valid() override {
    renderer().add("valid");
    return renderer().valid;
  }
  uint32_t setup_result() const override {
    renderer().add("setup_result");
    return renderer().setup_result;
  }
  uint32_t chosen_graphics_api() const override {
    renderer().add("chosen_graphics_api");
    return renderer().api;
  }
  bool apply_graphics_config(const tessim::renderer::GraphicsConfig&,
                             const tessim::renderer::GraphicsConfig&) override {
    renderer().add("apply_graphics_config");
    return true;
  }
  void run_display_list_task(const void* task) override {
    std::array<uint32_t, 16> words;
    std::memcpy(words.data(), task, sizeof words);
    {
      std::lock_guard lock(renderer().mutex);
      renderer().tasks.push_back(words);
    }
    if (renderer().on_task) renderer().on_task(task);
    renderer().add("run_display_list_task");
  }
  void run_dummy_workload(uint32_t framebuffer) override {
    renderer().add("run_dummy_workload " + hex(framebuffer));
  }
  void update_screen() override {
    Registers regs;
    const uint32_t* published = tessim::get_vi_registers();
    std::copy(published, published + regs.size(), regs.begin());
    {
      std::lock_guard lock(renderer().mutex);
      renderer().screens.push_back(regs);
      renderer().calls.push_back("update_screen");
    }
  }
  void shutdown() override { renderer().add("shutdown"); }
  int32_t display_refresh_rate() override {
    renderer().add("display_refresh_rate");
    return renderer().refresh_rate;
  }
  float resolution_scale() override {
    renderer().add("resolution_scale");
    // The last call of a screen update: the update is complete.
    renderer().screen_updates.signal();
    return renderer().scale;
  }
};

// The host's factory.
inline std::unique_ptr<tessim::renderer::RendererContext> make_context(
    uint8_t*, tessim::renderer::WindowHandle window, bool flag) {
  renderer().window = window;
  renderer().flag = flag;
  return std::make_unique<FakeRendererContext>();
}

}  // namespace fake
