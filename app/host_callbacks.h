#pragma once
// The small callbacks the host hands the runtime, the boot counters the headless report prints,
// and the renderer context of the window-less modes.
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "app/runtime_api.h"
#include "runtime/renderer_context.h"

struct SDL_Window;

namespace tessim {
struct ThreadRecord;
}

namespace app {

struct BootCounters {
  std::atomic<uint32_t> threads{0};
  std::atomic<uint32_t> vi{0};
  std::atomic<uint32_t> display_lists{0};
  std::atomic<uint32_t> screens{0};
  std::atomic<uint32_t> rsp_requests{0};
};
BootCounters& boot_counters();

// The microcode of a signal-processor task: the audio microcode for task type 2 (the record's
// first word), none otherwise. Counts every request.
tessim::RspUcodeFunc* lookup_rsp_microcode(const void* task);
// "Runtime error: <text>" on the error stream.
void report_runtime_error(const std::string& text);
// Whether the runtime has reported an error: a start that reported one and never got the game
// going ends with a non-zero status.
bool runtime_error_reported();
// The texts reported so far, one a line, in order (bounded).
std::string reported_runtime_errors();
// Counts the thread, logs "Created N64 thread <n>: id=<id> priority=<priority>" and names it
// "VELK-<id>".
void name_game_thread(std::string& out, const tessim::ThreadRecord* record);
void count_vi();
// The game window and the main thread's id. Throws std::runtime_error when there is no window.
tessim::renderer::WindowHandle native_window_handle(SDL_Window* window);

// Audio slots of the modes without sound.
void discard_audio_samples(const int16_t* samples, size_t count);
size_t no_queued_audio_frames();
void ignore_audio_frequency(uint32_t hz);

// Draws nothing, reports success and counts what it is given.
class HeadlessRenderer final : public tessim::renderer::RendererContext {
 public:
  bool valid() override { return true; }
  uint32_t setup_result() const override { return setup_result_; }
  uint32_t chosen_graphics_api() const override { return chosen_api_; }
  bool apply_graphics_config(const tessim::renderer::GraphicsConfig&,
                             const tessim::renderer::GraphicsConfig&) override {
    return true;
  }
  void run_display_list_task(const void* task) override;
  void run_dummy_workload(uint32_t) override {}
  void update_screen() override;
  void shutdown() override {}
  int32_t display_refresh_rate() override { return 60; }
  float resolution_scale() override { return 1.0f; }

 private:
  uint32_t setup_result_ = 0;
  uint32_t chosen_api_ = 0;
};

std::unique_ptr<tessim::renderer::RendererContext> create_headless_renderer(
    uint8_t* rdram, tessim::renderer::WindowHandle window, bool flag);

}  // namespace app
