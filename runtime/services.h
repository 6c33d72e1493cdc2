#pragma once
// The console services' native threads that stand in for the signal processor and the
// rasteriser, and their start-up and shut-down.
//
// - The Gfx Thread owns the renderer context (runtime/renderer_context.h) from the host's factory
//   to its end and feeds it, through its action queue, the game's graphics tasks, the VI Thread's
//   screen updates and dummy workloads.
// - The SP Task Thread runs every other signal-processor task (audio) with the runtime's task
//   runner (runtime/rsp.h).
// - The VI Thread paces retraces (runtime/video.h); it starts only when the renderer came up.
//
// Their messages to the game (SP, DP) go through the posting helper of runtime/messages.h.
#include <cstdint>
#include <memory>
#include <string>

#include "runtime/callbacks.h"
#include "runtime/renderer_context.h"

namespace tessim {

// The console-services start-up on the Game Start Thread: it becomes a game thread without a
// record; the Gfx and SP Task threads start, then (when the renderer came up) the VI Thread; the
// Timer Thread; the audio frequency is set to 48,000 Hz; the thread cleaner.
// A renderer that did not come up is reported (report_startup_error) and then thrown as
// std::runtime_error "Failed to initialize the renderer".
void init_runtime_services(uint8_t* rdram, renderer::WindowHandle window);

// The Gfx and SP Task threads, waiting for both to be ready, then the VI Thread; reports and
// throws as above when the renderer did not come up.
void start_event_threads(uint8_t* rdram, renderer::WindowHandle window);

// At shut-down, after the exit flag is set and the renderer's shut-down permitted: joins the Gfx
// Thread, the VI Thread and the SP Task Thread, each only when it was started.
void stop_event_threads();

// Lets the Gfx Thread shut the renderer down once the exit flag is set; the runtime start grants
// it after setting the flag.
void permit_renderer_shutdown();

// osSpTaskStartGo: a graphics task (type 1) is copied to the Gfx Thread; any other task goes by
// its host pointer to the SP Task Thread. `task` is the console address of the task record.
void submit_sp_task(uint8_t* rdram, uint32_t task);

// The graphics tasks submitted and not yet run to their end by the Gfx Thread. Their SP event
// comes before the renderer walks their lists, so while this is not 0 the renderer may still
// read the console memory a task names; it drops before the task's DP event.
uint32_t graphics_tasks_in_flight();

// The host's factory, or a fatal exit (status 1) when the host registered none.
std::unique_ptr<renderer::RendererContext> create_render_context(uint8_t* rdram,
                                                                 renderer::WindowHandle window,
                                                                 bool flag);

// The text of a graphics-API value: the host's name slot, else "Auto", "D3D12", "Vulkan",
// "Metal" or "[Unknown graphics API]".
std::string graphics_api_name(uint32_t api);

// The graphics configuration the runtime keeps (zero-initialised; nothing changes it yet).
renderer::GraphicsConfig graphics_config();

// What the Gfx Thread published: the chosen graphics API and the set-up result (0 until the
// renderer reports otherwise), the latest display refresh rate (60 until the first screen
// update) and resolution scale (1.0).
uint32_t chosen_graphics_api();
uint32_t renderer_setup_result();
int32_t display_refresh_rate();
float resolution_scale();

// ---- the Gfx Thread's action queue (its producers: submit_sp_task and the VI Thread) ----------

constexpr int kViRegisterCount = 14;
void queue_screen_update(const uint32_t registers[kViRegisterCount]);
void queue_dummy_workload(uint32_t framebuffer);

}  // namespace tessim
