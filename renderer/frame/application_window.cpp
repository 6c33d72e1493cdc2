/*
 * Ties a native window to a listener and answers questions about its display through SDL. Either
 * set-up path ends in setupFromHandle, which stores the handle and listener;
 * sdlCheckFilterInstallation can then put the event filter in place. From that point SDL holds a
 * raw pointer to this object, so the filter has to come out before the object dies. The refresh
 * rate and last position are remembered between calls.
 */
#include "renderer/frame/application_window.h"

#include <SDL.h>
#include <SDL_syswm.h>

#include <cstdio>

namespace Vexel {

// Only a last digit of 9 is raised: 119 becomes 120, while 60 and 143 stay.
uint32_t roundedRefreshRate(uint32_t hertz) { return hertz % 10 == 9 ? hertz + 1 : hertz; }

ApplicationWindow::~ApplicationWindow() {
    // Comes first because SDL would otherwise keep calling the filter with a pointer to a dead
    // object. A window taken from the host is left alone.
    sdlRemoveFilter();
    if (ownsWindow && sdlWindow != nullptr) {
        SDL_DestroyWindow(sdlWindow);
    }
}

void ApplicationWindow::setupFromHandle(RenderWindow handle, Listener *listener_, uint32_t) {
    windowHandle = handle;
    listener = listener_;
#if !defined(_WIN32)
    // Here the native handle is the SDL window itself.
    if (sdlWindow == nullptr) {
        sdlWindow = handle;
    }
#endif
    if (sdlWindow == nullptr && SDL_WasInit(SDL_INIT_VIDEO) != 0) {
        sdlWindow = SDL_GetWindowFromID(1);
    }
}

bool ApplicationWindow::setupWithTitle(const char *title, Listener *listener_) {
    constexpr int Width = 1280, Height = 720;
    SDL_Window *window = SDL_CreateWindow(title, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, Width, Height,
                                          SDL_WINDOW_RESIZABLE | SDL_WINDOW_VULKAN);
    if (window == nullptr) {
        std::fprintf(stderr, "SDL_CreateWindow failed: %s\n", SDL_GetError());
        return false;
    }
    // Set before setupFromHandle, which keeps an sdlWindow it finds and so does not look for
    // another.
    sdlWindow = window;
    ownsWindow = true;
#if defined(_WIN32)
    SDL_SysWMinfo info;
    // SDL_GetWindowWMInfo checks this version, so it has to be filled in before the call.
    SDL_VERSION(&info.version);
    RenderWindow handle = SDL_GetWindowWMInfo(window, &info) ? info.info.win.window : nullptr;
#else
    RenderWindow handle = window;
#endif
    setupFromHandle(handle, listener_, 0);
    return true;
}

// Can be called repeatedly: it does nothing until all conditions hold, and nothing again once
// installed.
void ApplicationWindow::sdlCheckFilterInstallation() {
    if (filterInstalled || sdlWindow == nullptr || listener == nullptr || !listener->wantsWindowEvents()) {
        return;
    }
    // The earlier filter is stored before ours goes in, because ours may run on another thread at
    // once and reads these fields.
    SDL_EventFilter filter = nullptr;
    void *data = nullptr;
    if (SDL_GetEventFilter(&filter, &data)) {
        previousFilter = filter;
        previousFilterData = data;
    } else {
        previousFilter = nullptr;
        previousFilterData = nullptr;
    }
    SDL_SetEventFilter(&ApplicationWindow::sdlEventFilter, this);
    filterInstalled = true;
}

void ApplicationWindow::sdlRemoveFilter() {
    if (!filterInstalled) {
        return;
    }
    SDL_EventFilter current = nullptr;
    void *data = nullptr;
    // The data is compared too, since another ApplicationWindow installs the same function with
    // its own pointer. A filter that someone set after ours is not overwritten.
    if (SDL_GetEventFilter(&current, &data) && current == &ApplicationWindow::sdlEventFilter && data == this) {
        SDL_SetEventFilter(previousFilter, previousFilterData);
    }
    filterInstalled = false;
}

int ApplicationWindow::sdlEventFilter(void *userdata, SDL_Event *event) {
    auto *window = static_cast<ApplicationWindow *>(userdata);
    if (window->listener != nullptr && window->listener->sdlEventFilter(event)) {
        return 0;
    }
    if (window->previousFilter != nullptr) {
        return window->previousFilter(window->previousFilterData, event);
    }
    return 1;
}

void ApplicationWindow::detectRefreshRate() {
    // A missing window gives -1, the same sign SDL uses for an error, so both take one failure
    // path.
    const int display = sdlWindow != nullptr ? SDL_GetWindowDisplayIndex(sdlWindow) : -1;
    if (display < 0) {
        std::fputs("GetMonitorInfo failed.\n", stderr);
        return;
    }
    SDL_DisplayMode mode;
    if (SDL_GetCurrentDisplayMode(display, &mode) != 0) {
        std::fputs("EnumDisplaySettings failed.\n", stderr);
        return;
    }
    if (mode.refresh_rate > 0) {
        currentRefreshRate.store(roundedRefreshRate(uint32_t(mode.refresh_rate)));
    }
}

// A move is reported once: the new position is stored, so the next call gives false unless the
// window has moved again.
bool ApplicationWindow::detectWindowMoved() {
    if (sdlWindow == nullptr) {
        return false;
    }
    int x = 0, y = 0;
    SDL_GetWindowPosition(sdlWindow, &x, &y);
    if (x == lastX && y == lastY) {
        return false;
    }
    lastX = x;
    lastY = y;
    return true;
}

int32_t ApplicationWindow::monitorCount() const {
    const int count = SDL_WasInit(SDL_INIT_VIDEO) != 0 ? SDL_GetNumVideoDisplays() : 0;
    // SDL reports an error as a negative count, which becomes 0 here.
    return count > 0 ? count : 0;
}

} // namespace Vexel
