/*
 * Holds the single process-wide copy of the host's callback records and prints the runtime's
 * errors. set_callbacks fills the copy without a lock, so it has to finish before other threads
 * call callbacks or report_error.
 */
#include "runtime/callbacks.h"

#include <cstdio>

#include "platform/process.h"

namespace tessim {

namespace {
ServiceCallbacks g_callbacks;  // trivially destructible: plain function pointers
}

void set_callbacks(const TaskRunnerCallbacks& task_runner, const RendererCallbacks& renderer,
                   const AudioCallbacks& audio, const InputCallbacks& input,
                   const EventCallbacks& events, const ErrorCallbacks& errors,
                   const ThreadCallbacks& threads) {
  // Positional initialisation: the arguments must follow the member order of ServiceCallbacks.
  g_callbacks = ServiceCallbacks{task_runner, renderer, audio, input, events, errors, threads};
}

const ServiceCallbacks& callbacks() { return g_callbacks; }

void report_error(const std::string& text) {
  // The terminal comes first, so the text is out even if the host's slot does not return.
  std::fprintf(stderr, "%s\n", text.c_str());
  if (g_callbacks.errors.show_error) g_callbacks.errors.show_error(text);
}

void exit_with_status(const char* file, int line, const char* function, int status) {
  std::fprintf(stderr, "Exiting with exit status '%i'. Function %s, at file %s:%i\n", status,
               function, file, line);
  platform::quick_exit(status);
}

void report_startup_error(const std::string& message) {
  report_error("An error has been encountered on startup: " + message);
}

}  // namespace tessim
