/*
 * Formats a message, then hands it under one mutex to the installed sink, or to standard error
 * when there is none.
 */
#include "renderer/rhi/render_report.h"

#include <cstdarg>
#include <cstdio>
#include <mutex>
#include <vector>

namespace Vexel {

namespace {

// Constructed on first use, so reporting works even during static initialization.
std::mutex &sinkMutex() {
    static std::mutex mutex;
    return mutex;
}

RenderMessageSink &currentSink() {
    static RenderMessageSink sink;
    return sink;
}

} // namespace

void reportRenderMessage(const std::string &line) {
    // Held while the sink runs, so a sink must not itself report or install another.
    std::lock_guard lock(sinkMutex());
    if (currentSink()) {
        currentSink()(line);
        return;
    }
    std::fprintf(stderr, "%s\n", line.c_str());
    std::fflush(stderr);
}

void reportRenderMessagef(const char *format, ...) {
    va_list args;
    va_start(args, format);
    // The measuring pass consumes its list; the writing pass needs an unread one.
    va_list copy;
    va_copy(copy, args);
    const int length = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    std::string line;
    if (length > 0) {
        // Text "abc" measures 3 and takes 4 bytes with the terminator.
        std::vector<char> buffer(size_t(length) + 1);
        std::vsnprintf(buffer.data(), buffer.size(), format, args);
        line.assign(buffer.data(), size_t(length));
    }
    va_end(args);
    reportRenderMessage(line);
}

RenderMessageSink setRenderMessageSink(RenderMessageSink sink) {
    std::lock_guard lock(sinkMutex());
    RenderMessageSink previous = std::move(currentSink());
    currentSink() = std::move(sink);
    return previous;
}

} // namespace Vexel
