#pragma once

// The renderer's view of the native window it draws into: an SDL window the host already has, or
// one made here. Input events reach a listener (the renderer application) through an SDL event
// filter chained in front of the one installed before, so that the developer tools see keys and
// mouse events before the host does. The present thread asks it for the refresh rate of the
// display the window is on and whether the window has moved.
//
// Set-up, filter installation and destruction run on the application's thread; the filter runs on
// whatever thread pumps or pushes SDL events; detectRefreshRate and detectWindowMoved run on the
// present thread, the only writer of the rate and the last position after set-up.

#include <atomic>
#include <climits>
#include <cstdint>

#include "renderer/rhi/render_types.h"

union SDL_Event;
struct SDL_Window;

namespace Vexel {

// A display frequency as reported, one higher when it ends in 9 (59 Hz is 60 Hz rounded down).
uint32_t roundedRefreshRate(uint32_t hertz);

class ApplicationWindow {
public:
    class Listener {
    public:
        // Whether the filter should be installed at all.
        virtual bool wantsWindowEvents() = 0;
        // True when the listener consumed the event.
        virtual bool sdlEventFilter(SDL_Event *event) = 0;
        // A native window message; only a native message hook calls it, which the SDL form has not.
        virtual bool windowMessageFilter(uint32_t message, uint64_t wParam, int64_t lParam) = 0;
        virtual ~Listener() = default;
    };
    using SDLFilter = int (*)(void *userdata, SDL_Event *event);

    ApplicationWindow() = default;
    ApplicationWindow(const ApplicationWindow &) = delete;
    ApplicationWindow &operator=(const ApplicationWindow &) = delete;
    // Removes the filter (sdlRemoveFilter) and destroys the window made by setupWithTitle.
    ~ApplicationWindow();

    // Attaches to the host's window. Off Windows the handle is the SDL window; on Windows, with
    // SDL's video running and no SDL window known yet, SDL's first window is taken. The thread id
    // is that of the window's message loop (unused here).
    void setupFromHandle(RenderWindow handle, Listener *listener, uint32_t threadId);
    // Makes a resizable 1280 x 720 Vulkan-capable window centred on the primary display and
    // attaches to it; false (with SDL's error on the standard error stream) when none could be made.
    bool setupWithTitle(const char *title, Listener *listener);
    // Chains our filter once, as soon as the listener wants events and an SDL window exists.
    void sdlCheckFilterInstallation();
    // Puts back the filter that was installed before ours, when ours is still the current one.
    // SDL runs filters under its own lock, so no call of ours is still running afterwards.
    void sdlRemoveFilter();
    // The filter: 0 (drop) when the listener consumed the event, else the previous filter's answer,
    // else 1. `userdata` is the window.
    static int sdlEventFilter(void *userdata, SDL_Event *event);

    // The refresh rate of the window's display; on failure a message on the standard error stream
    // and the rate stays as it was, as it does when the display reports none.
    void detectRefreshRate();
    // True when the window's position differs from the last one seen (always on the first call).
    bool detectWindowMoved();
    uint32_t refreshRate() const { return currentRefreshRate.load(); }
    // Displays attached to the system (0 when SDL cannot tell).
    int32_t monitorCount() const;

    RenderWindow windowHandle = nullptr;
    Listener *listener = nullptr;
    std::atomic<uint32_t> currentRefreshRate{0}; // Hz; 0 until a query succeeded
    int32_t lastX = INT_MAX;
    int32_t lastY = INT_MAX;
    SDL_Window *sdlWindow = nullptr;
    SDLFilter previousFilter = nullptr;
    void *previousFilterData = nullptr;
    bool filterInstalled = false;
    bool ownsWindow = false;
};

} // namespace Vexel
