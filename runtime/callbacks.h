#pragma once
// The host's callback records as the console services keep them, and the runtime's error
// output. Every slot is a plain function pointer and may be null unless its comment says
// otherwise. The records are handed over once by the runtime start, before any service thread
// runs, and read freely afterwards.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace tessim {
struct ThreadRecord;
}

namespace tessim::renderer {

class RendererContext;  // the renderer context the Gfx Thread drives

// The native window handed to the renderer context: the window (pointer-sized) and the
// identifier of the thread that owns it. A null window with thread id 0xFFFFFFFF (−1) means the
// host gives none.
struct WindowHandle {
  void* window = nullptr;
  uint32_t thread_id = 0xFFFFFFFFu;
};

}  // namespace tessim::renderer

namespace tessim {

// The runtime's own signal-processor task pair (not the host's).
struct TaskRunnerCallbacks {
  void (*init)() = nullptr;                                // once, after the renderer is up
  bool (*run_task)(uint8_t* rdram, void* task) = nullptr;  // task: host pointer to the record
};

struct RendererCallbacks {
  // Mandatory: makes the renderer context and hands its ownership to the caller.
  std::unique_ptr<renderer::RendererContext> (*create_render_context)(
      uint8_t* rdram, renderer::WindowHandle window, bool flag) = nullptr;
  // The text of a graphics-API value.
  void (*graphics_api_name)(std::string& out, uint32_t api) = nullptr;
};

struct AudioCallbacks {
  // Interleaved stereo 16-bit samples in console word order; `count` counts 16-bit samples.
  void (*queue_samples)(const int16_t* samples, size_t count) = nullptr;
  size_t (*queued_frames)() = nullptr;
  void (*set_frequency)(uint32_t hz) = nullptr;
};

struct InputCallbacks {
  void (*poll)() = nullptr;
  // Port 0..3; buttons in the console's bit layout, sticks in −1..1 with up positive.
  bool (*get_n64_input)(int port, uint16_t* buttons, float* x, float* y) = nullptr;
  void (*set_rumble)(int port, bool on) = nullptr;
  // Low 32 bits the device kind, high 32 bits the accessory kind.
  uint64_t (*get_connected_device_info)(int port) = nullptr;
};

struct EventCallbacks {
  void (*vi)() = nullptr;              // after each retrace
  void (*renderer_ready)() = nullptr;  // once, when the renderer context is up
};

struct ErrorCallbacks {
  void (*show_error)(const std::string& text) = nullptr;
  // Shows a failure that ends the start where the player looks (the host's error box); the host
  // may end the process there. Null: the terminal and `show_error` only.
  void (*show_fatal_error)(const std::string& text) = nullptr;
};

struct ThreadCallbacks {
  // Writes the name of a new console thread's native thread into `out`; `record` is the host
  // view of the thread's record in console memory.
  void (*name_game_thread)(std::string& out, const ThreadRecord* record) = nullptr;
};

// The seven records, in the order `set_callbacks` takes them.
struct ServiceCallbacks {
  TaskRunnerCallbacks task_runner;
  RendererCallbacks renderer;
  AudioCallbacks audio;
  InputCallbacks input;
  EventCallbacks events;
  ErrorCallbacks errors;
  ThreadCallbacks threads;
};

// Copies the records. Called by the runtime start before any service thread exists.
void set_callbacks(const TaskRunnerCallbacks& task_runner, const RendererCallbacks& renderer,
                   const AudioCallbacks& audio, const InputCallbacks& input,
                   const EventCallbacks& events, const ErrorCallbacks& errors,
                   const ThreadCallbacks& threads);
// The stored records (all slots null until `set_callbacks`).
const ServiceCallbacks& callbacks();

// ---- error output -------------------------------------------------------------------------------

// Writes `text` and a newline on the standard error stream, then shows it through the host's
// show-error slot when that is set.
void report_error(const std::string& text);

// Writes "Exiting with exit status '<status>'. Function <function>, at file <file>:<line>" on the
// standard error stream, flushes both streams and ends the process at once with `status` (no
// static destructors run: other threads may still be using them).
[[noreturn]] void exit_with_status(const char* file, int line, const char* function, int status);

// `report_error` of "An error has been encountered on startup: " followed by `message`.
void report_startup_error(const std::string& message);

}  // namespace tessim

// exit_with_status naming this source position.
#define TESSIM_EXIT_WITH_STATUS(function, status) \
  ::tessim::exit_with_status(__FILE__, __LINE__, (function), (status))
