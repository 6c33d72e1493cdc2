#pragma once

// The inspector host: a Dear ImGui context inside the renderer, with the SDL2 platform back end
// for the renderer's window and the Vulkan renderer back end on the renderer's device and swap
// chain. The renderer's developer tools (the game editor, the debugger, the texture tools) and
// the host's own windows draw through it; the present queue owns it and records the last
// finished frame into every presented picture.
//
// Threads: one thread builds frames (newFrame, the windows, endFrame: the game's graphics
// thread); the present thread calls draw. The frame mutex is held from newFrame to endFrame and
// during draw, so a half-built frame is never recorded. The application creates and destroys an
// Inspector, and offers it events, under the present queue's inspector mutex, which the present
// thread holds while it draws and the graphics thread while it builds a frame.
//
// This build has the SDL2 and Vulkan back ends only: the Win32 and Direct3D 12 ones exist only on
// Windows, so an Inspector for the Direct3D 12 interface or for a window without SDL is refused.

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

union SDL_Event;
struct SDL_Window;

namespace Vexel {

class RenderCommandList;
class RenderDevice;
class RenderSwapChain;

class Inspector {
public:
    static constexpr int32_t APID3D12 = 0;
    static constexpr int32_t APIVulkan = 1;

    // The ImGui context (dark style, no layout file until setIniPath names one) with its back
    // ends; the font texture is uploaded before it returns. Null, with one line on the standard
    // error stream, when this build has no back end for the API or the window.
    static std::unique_ptr<Inspector> create(RenderDevice *device, RenderSwapChain *swapChain, int32_t graphicsAPI,
                                             SDL_Window *window);
    Inspector(const Inspector &) = delete;
    Inspector &operator=(const Inspector &) = delete;
    // Shuts the back ends down and destroys the context (which writes the layout file when one
    // is named). No GPU work recorded by draw may still be pending.
    ~Inspector();

    // Starts a frame and keeps the frame mutex locked until endFrame, which the same thread calls.
    void newFrame();
    // Finishes the frame's draw data and unlocks the frame mutex.
    void endFrame();
    // Records the last finished frame into the command list, whose framebuffer the caller has
    // set; nothing before the first frame.
    void draw(RenderCommandList *commandList);

    // Offers an SDL event to ImGui. True when ImGui takes it and wants that input: key presses
    // and releases while it wants the keyboard, mouse motion, buttons and the wheel while it
    // wants the mouse; false for anything else.
    bool handleSdlEvent(const SDL_Event *event);
    // A native window message; only the Win32 back end takes them, which this build has not.
    bool handleMessage(uint32_t message, uint64_t wParam, int64_t lParam);
    // Names the ImGui layout file and loads the layout from it. The file is read and written by
    // the inspector, not by ImGui: only a regular file is read, without waiting (one that cannot
    // be gets a line naming it), and the layout goes in as a safe write whenever ImGui asks for a
    // save and when the inspector is destroyed. The writes run on a thread of the inspector's own,
    // never on the thread that builds the frames; destruction waits for the last. A file that is
    // there but cannot be read (unreadable, or too large for a layout) is the player's: the first
    // write keeps it (platform::keep_file_aside) and, once the layout is in place, says where;
    // when the layout cannot be written it stays at its name, and when it cannot be kept it is
    // not written over.
    void setIniPath(const std::wstring &path);

    int32_t graphicsAPI() const { return api; }

private:
    struct Backends;
    Inspector(int32_t graphicsAPI, std::unique_ptr<Backends> backends);

    int32_t api;
    std::unique_ptr<Backends> backends;
    std::mutex frameMutex;
};

} // namespace Vexel
