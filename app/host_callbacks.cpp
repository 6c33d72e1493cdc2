/*
 * Gives the runtime its small callbacks and a renderer that counts instead of drawing. The
 * callbacks and that renderer add to one shared set of atomic counters, in relaxed order because
 * they are tallies that guard no other data. Runtime errors take a separate path: printed, stored
 * under a lock, then flagged.
 */
#include "app/host_callbacks.h"

#include <SDL.h>
#include <SDL_syswm.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <stdexcept>

#include "app/host_services.h"
#include "runtime/threads.h"

namespace app {

BootCounters& boot_counters() {
  static BootCounters counters;
  return counters;
}

// `task` must have at least four readable bytes; copying them out avoids any demand on its
// alignment.
tessim::RspUcodeFunc* lookup_rsp_microcode(const void* task) {
  boot_counters().rsp_requests.fetch_add(1, std::memory_order_relaxed);
  uint32_t type = 0;
  std::memcpy(&type, task, sizeof type);
  return type == 2 ? host_services().audio_microcode : nullptr;
}

namespace {
std::atomic<bool> g_runtime_error_reported{false};
std::mutex g_reported_mutex;
std::string g_reported_texts;  // guarded by g_reported_mutex
// Enough for every report of a start; a runtime that reports without end keeps its first ones.
constexpr size_t kReportedTextsLimit = 16 * 1024;
}  // namespace

void report_runtime_error(const std::string& text) {
  std::fprintf(stderr, "Runtime error: %s\n", text.c_str());
  {
    std::lock_guard lock(g_reported_mutex);
    // A text that does not fit is dropped whole. With 16,000 bytes held, 383 more go in and fill
    // the limit with their line end, while 384 do not.
    if (g_reported_texts.size() + text.size() < kReportedTextsLimit) g_reported_texts += text + "\n";
  }
  // Set after the text is stored, so a thread that sees the flag finds a text that fitted.
  g_runtime_error_reported.store(true);
}

bool runtime_error_reported() { return g_runtime_error_reported.load(); }

std::string reported_runtime_errors() {
  std::lock_guard lock(g_reported_mutex);
  return g_reported_texts;
}


void name_game_thread(std::string& out, const tessim::ThreadRecord* record) {
  // fetch_add returns the count before the addition, so the first thread is number 1. The name
  // uses the record's id, not this number.
  const uint32_t n = boot_counters().threads.fetch_add(1, std::memory_order_relaxed) + 1;
  std::fprintf(stderr, "Created N64 thread %u: id=%d priority=%d\n", n, record->id,
               record->priority);
  out = "VELK-" + std::to_string(record->id);
}

void count_vi() { boot_counters().vi.fetch_add(1, std::memory_order_relaxed); }

tessim::renderer::WindowHandle native_window_handle(SDL_Window* window) {
  SDL_SysWMinfo info;
  // SDL reads the version to learn the layout of the record, so it must be filled in before the
  // query.
  SDL_VERSION(&info.version);
  if (window == nullptr || SDL_GetWindowWMInfo(window, &info) != SDL_TRUE) {
    throw std::runtime_error("SDL could not expose the native window handle");
  }
  // The id is that of the calling thread, so this has to be called on the main thread.
  return {window, static_cast<uint32_t>(::gettid())};
}

void discard_audio_samples(const int16_t*, size_t) {}
size_t no_queued_audio_frames() { return 0; }
void ignore_audio_frequency(uint32_t) {}

void HeadlessRenderer::run_display_list_task(const void*) {
  boot_counters().display_lists.fetch_add(1, std::memory_order_relaxed);
}

void HeadlessRenderer::update_screen() {
  boot_counters().screens.fetch_add(1, std::memory_order_relaxed);
}

std::unique_ptr<tessim::renderer::RendererContext> create_headless_renderer(
    uint8_t*, tessim::renderer::WindowHandle, bool) {
  return std::make_unique<HeadlessRenderer>();
}

}  // namespace app
