// What velkor_play_test_host adds to the program: the renderer identifies the synthetic cartridge's
// graphics microcode as F3DEX2 (the family the game's lists use) from a microcode database of the
// cartridge's two segments; and beyond the program's own lines, on the error stream, "presented
// 30" once the renderer's present queue has drawn its thirtieth frame for the window, and at the
// end of the program one line with the graphics tasks and screen updates the renderer context ran,
// the frames presented and the word at 0xB7F74 of the cartridge image the runtime holds; when the
// game's entry runs, "game entry: rom xxh3=<hash>" with the XXH3-64 of the whole image the game
// then runs on (after the mods and the host's patches), the standard output flushed first; and
// the titles of the windows of the
// host's overlay in its editor frames, in a line "imgui frame:" whenever they change (none once
// the overlay closed). With VELK_TEST_RENDERER_AFTER_QUIT set, the renderer context is made only
// once the program quits: after the game's start was requested the line "renderer waits for the
// quit" goes to the error stream, and the Gfx Thread waits (at most 60 s) for the exit flag, so
// that the Game Start Thread meets the start request and the quit together.
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <span>

#include <imgui.h>
#include <imgui_internal.h>
#include <xxhash.h>

#include <functional>
#include <string>
#include <string_view>
#include <thread>

#include "app/frame_events.h"
#include "app/host_context.h"
#include "app/host_services.h"
#include "renderer/app/application.h"
#include "renderer/display/gbi.h"
#include "renderer/frame/workload_queue.h"
#include "runtime/renderer_context.h"
#include "runtime/rom_image.h"
#include "runtime/run_state.h"
#include "tests/app/play_cartridge.h"

namespace {

constexpr uint32_t kPresentsReported = 30;
constexpr uint32_t kPatchedWord = 0xB7F74;

std::atomic<uint32_t> tasks{0};
std::atomic<uint32_t> screens{0};
std::atomic<uint32_t> presents{0};

void count_present(Vexel::RenderCommandList*, Vexel::RenderFramebuffer*, Vexel::RenderTexture*) {
  if (presents.fetch_add(1) + 1 == kPresentsReported) {
    std::fprintf(stderr, "presented %u\n", kPresentsReported);
    std::fflush(stderr);
  }
}

// The host's context with its graphics tasks and screen updates counted.
class CountingContext final : public tessim::renderer::RendererContext {
 public:
  explicit CountingContext(std::unique_ptr<tessim::renderer::RendererContext> inner)
      : inner_(std::move(inner)) {}
  bool valid() override { return inner_->valid(); }
  uint32_t setup_result() const override { return inner_->setup_result(); }
  uint32_t chosen_graphics_api() const override { return inner_->chosen_graphics_api(); }
  bool apply_graphics_config(const tessim::renderer::GraphicsConfig& current,
                             const tessim::renderer::GraphicsConfig& next) override {
    return inner_->apply_graphics_config(current, next);
  }
  void run_display_list_task(const void* task) override {
    inner_->run_display_list_task(task);
    tasks.fetch_add(1);
  }
  void run_dummy_workload(uint32_t framebuffer) override { inner_->run_dummy_workload(framebuffer); }
  void update_screen() override {
    inner_->update_screen();
    screens.fetch_add(1);
  }
  void shutdown() override { inner_->shutdown(); }
  int32_t display_refresh_rate() override { return inner_->display_refresh_rate(); }
  float resolution_scale() override { return inner_->resolution_scale(); }

 private:
  std::unique_ptr<tessim::renderer::RendererContext> inner_;
};

std::unique_ptr<tessim::renderer::RendererContext> (*host_factory)(
    uint8_t*, tessim::renderer::WindowHandle, bool) = nullptr;
quorl_func* game_entry = nullptr;

void reported_game_entry(uint8_t* rdram, quorl_context* ctx) {
  const std::span<const uint8_t> image = quorl::get_rom_image();
  std::fflush(stdout);  // what the start printed is in its file once the line is seen
  std::fprintf(stderr, "game entry: rom xxh3=%016" PRIx64 "\n", XXH3_64bits(image.data(), image.size()));
  std::fflush(stderr);
  game_entry(rdram, ctx);
}

// The titles of the windows the host's overlay drew in each editor frame (ImGui's own windows
// aside) go to the error stream whenever they differ from the last frame's. Runs on the graphics
// thread inside the editor frame, right after the overlay drew.
void log_overlay_frames(app::Context& context) {
  if (context.application == nullptr || !context.application->hostUserInterface) return;
  context.application->hostUserInterface = [draw = context.application->hostUserInterface,
                                            last = std::string()]() mutable {
    draw();
    std::string titles;
    for (const ImGuiWindow* window : GImGui->Windows) {
      if (!window->Active || window->Hidden || std::string_view(window->Name).starts_with("Debug##")) continue;
      titles += titles.empty() ? "" : ", ";
      titles += window->Name;
    }
    if (titles == last) return;
    last = titles;
    std::fprintf(stderr, "imgui frame: %s\n", titles.c_str());
    std::fflush(stderr);
  };
}

// Waits, at most 60 s, until `done` holds.
template <typename Done>
void wait_for(Done done) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!done() && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

std::unique_ptr<tessim::renderer::RendererContext> counted_context(
    uint8_t* rdram, tessim::renderer::WindowHandle window, bool developer) {
  if (std::getenv("VELK_TEST_RENDERER_AFTER_QUIT") != nullptr) {
    wait_for(app::game_start_requested);
    std::fprintf(stderr, "renderer waits for the quit\n");
    std::fflush(stderr);
    wait_for(quorl::exit_flag_set);
  }
  std::unique_ptr<tessim::renderer::RendererContext> inner = host_factory(rdram, window, developer);
  if (inner == nullptr) return inner;
  if (auto* context = dynamic_cast<app::Context*>(inner.get())) log_overlay_frames(*context);
  return std::make_unique<CountingContext>(std::move(inner));
}

uint32_t image_word(uint32_t offset) {
  const std::span<const uint8_t> image = quorl::get_rom_image();
  if (image.size() < offset + 4) return 0;
  return uint32_t{image[offset]} << 24 | uint32_t{image[offset + 1]} << 16 |
         uint32_t{image[offset + 2]} << 8 | image[offset + 3];
}

// The segment's hash as the renderer takes it: over its bytes as they lie in console memory on the
// host, where byte A of a word sits at A XOR 3.
Vexel::MicrocodeHashEntry hashed(const playtest::MicrocodeSegment& segment,
                                 const Vexel::MicrocodeDescriptor* descriptor) {
  std::vector<uint8_t> host(segment.bytes.size());
  for (size_t i = 0; i < host.size(); ++i) host[i ^ 3] = segment.bytes[i];
  return {segment.size, XXH3_64bits(host.data(), host.size()), {descriptor}};
}

Vexel::MicrocodeDatabase& play_microcode_database() {
  static const Vexel::MicrocodeDescriptor f3dex2 = {"play cartridge F3DEX2", Vexel::FamilyF3DEX2, 0, 0};
  static Vexel::MicrocodeDatabase database = [] {
    Vexel::MicrocodeDatabase d;
    d.textEntries.push_back(hashed(playtest::microcode_text(), &f3dex2));
    d.dataEntries.push_back(hashed(playtest::microcode_data(), &f3dex2));
    return d;
  }();
  return database;
}

struct Reporter {
  Reporter() {
    app::set_context_microcode_database(&play_microcode_database());
    Vexel::setPresentHook(count_present);
    app::HostServices& services = app::host_services();
    host_factory = services.create_context;
    services.create_context = counted_context;
    game_entry = services.game_entry_point;
    services.game_entry_point = reported_game_entry;
  }
  ~Reporter() {
    std::fprintf(stderr, "play report: tasks=%u screens=%u presented=%u rom[0x%X]=0x%08" PRIX32 "\n",
                 tasks.load(), screens.load(), presents.load(), kPatchedWord, image_word(kPatchedWord));
    std::fflush(stderr);
  }
};

const Reporter reporter;

}  // namespace
