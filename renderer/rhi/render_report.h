#pragma once

// The one road for the back ends' messages: every line goes through reportRenderMessage, which
// writes it and a line break on the standard error stream unless a sink is installed (tests
// install one to see every line). Safe to call from any thread.

#include <functional>
#include <string>

namespace Vexel {

using RenderMessageSink = std::function<void(const std::string &line)>;

// Reports one line (without its line break).
void reportRenderMessage(const std::string &line);

// printf-style form of reportRenderMessage.
#if defined(__GNUC__)
void reportRenderMessagef(const char *format, ...) __attribute__((format(printf, 1, 2)));
#else
void reportRenderMessagef(const char *format, ...);
#endif

// Installs a sink (an empty function restores standard error) and returns the previous one.
RenderMessageSink setRenderMessageSink(RenderMessageSink sink);

} // namespace Vexel
