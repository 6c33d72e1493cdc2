/*
 * Runs ImGui frames with no renderer and turns them into text and item positions that tests can
 * check. The constructor prepares a context; after that, each simulated action writes to ImGui's
 * input state and runs frame(), which calls the draw callback, so the interface has reacted when
 * the action returns. click() first finds its target through centre_of(), which runs frames of its
 * own. Placing the mouse, setting a button and opening a tree node run no frame and show from the
 * next one on.
 */
#include "tests/app/imgui_frames.h"

#include <SDL.h>
#include <imgui_internal.h>

#include <cstdio>
#include <utility>

namespace imguitest {

// These must hash exactly as ImGui does, a label by its text and an index by its bytes, each
// seeded with the parent's ID; otherwise lookups find nothing.
ImGuiID id(ImGuiID seed, const char* label) { return ImHashStr(label, 0, seed); }
ImGuiID id(ImGuiID seed, int index) { return ImHashData(&index, sizeof index, seed); }
ImGuiID window_id(const char* name) { return ImHashStr(name, 0, 0); }

Frames::Frames(std::function<void()> draw, ImVec2 display) : draw_(std::move(draw)) {
  context_ = ImGui::CreateContext();
  ImGui::SetCurrentContext(context_);
  ImGuiIO& io = ImGui::GetIO();
  // No layout file is read or written, so runs don't influence each other.
  io.IniFilename = nullptr;
  io.DisplaySize = display;
  io.DeltaTime = 1.0f / 60.0f;
  unsigned char* pixels = nullptr;
  int width = 0;
  int height = 0;
  // Called for its side effect: NewFrame needs a built font atlas. The pixels are not used.
  io.Fonts->GetTexDataAsRGBA32(&pixels, &width, &height);
  // The keys ImGui itself reads, as the SDL back end maps them.
  io.KeyMap[ImGuiKey_Tab] = SDL_SCANCODE_TAB;
  io.KeyMap[ImGuiKey_LeftArrow] = SDL_SCANCODE_LEFT;
  io.KeyMap[ImGuiKey_RightArrow] = SDL_SCANCODE_RIGHT;
  io.KeyMap[ImGuiKey_UpArrow] = SDL_SCANCODE_UP;
  io.KeyMap[ImGuiKey_DownArrow] = SDL_SCANCODE_DOWN;
  io.KeyMap[ImGuiKey_PageUp] = SDL_SCANCODE_PAGEUP;
  io.KeyMap[ImGuiKey_PageDown] = SDL_SCANCODE_PAGEDOWN;
  io.KeyMap[ImGuiKey_Home] = SDL_SCANCODE_HOME;
  io.KeyMap[ImGuiKey_End] = SDL_SCANCODE_END;
  io.KeyMap[ImGuiKey_Insert] = SDL_SCANCODE_INSERT;
  io.KeyMap[ImGuiKey_Space] = SDL_SCANCODE_SPACE;
  io.KeyMap[ImGuiKey_KeyPadEnter] = SDL_SCANCODE_KP_ENTER;
  io.KeyMap[ImGuiKey_Backspace] = SDL_SCANCODE_BACKSPACE;
  io.KeyMap[ImGuiKey_Delete] = SDL_SCANCODE_DELETE;
  io.KeyMap[ImGuiKey_Enter] = SDL_SCANCODE_RETURN;
  io.KeyMap[ImGuiKey_Escape] = SDL_SCANCODE_ESCAPE;
  io.KeyMap[ImGuiKey_A] = SDL_SCANCODE_A;
  io.KeyMap[ImGuiKey_C] = SDL_SCANCODE_C;
  io.KeyMap[ImGuiKey_V] = SDL_SCANCODE_V;
  io.KeyMap[ImGuiKey_X] = SDL_SCANCODE_X;
  io.KeyMap[ImGuiKey_Y] = SDL_SCANCODE_Y;
  io.KeyMap[ImGuiKey_Z] = SDL_SCANCODE_Z;
}

Frames::~Frames() { ImGui::DestroyContext(context_); }

std::string Frames::frame() {
  ImGui::SetCurrentContext(context_);
  ImGui::NewFrame();
  // The log goes through the clipboard: the library's own way to hand it out.
  ImGui::LogToClipboard();
  draw_();
  ImGui::LogFinish();
  // Copied at once, after LogFinish has filled the clipboard, because ImGui owns the returned
  // buffer.
  std::string shown = ImGui::GetClipboardText();
  ImGui::Render();
  return shown;
}

std::optional<ImVec2> Frames::centre_of(const char* window_name, ImGuiID item) {
  // A window's first focus makes navigation pick its first item once: focus again after it.
  for (int attempt = 0; attempt < 3; ++attempt) {
    ImGuiWindow* window = ImGui::FindWindowByName(window_name);
    if (window == nullptr) return std::nullopt;
    ImGui::SetFocusID(item, window);
    frame();
    if (GImGui->NavId != item) continue;
    // The focus held but the frame did not submit the item, so it is not there.
    if (!GImGui->NavIdIsAlive) return std::nullopt;
    // Read again because the item may sit in a child of the named window.
    window = GImGui->NavWindow;
    const ImRect& rel = window->NavRectRel[0];
    const ImVec2 origin = window->DC.CursorStartPos;  // of navigation's relative rectangles
    const ImVec2 centre((rel.Min.x + rel.Max.x) * 0.5f + origin.x,
                        (rel.Min.y + rel.Max.y) * 0.5f + origin.y);
    if (window->InnerClipRect.Contains(centre)) return centre;
    // Scrolled out of sight: bring it to the middle and look again.
    ImGui::SetScrollY(window, window->Scroll.y + centre.y - window->InnerClipRect.GetCenter().y);
    frame();
  }
  return std::nullopt;
}

bool Frames::click(const char* window, ImGuiID item, bool ctrl) {
  const std::optional<ImVec2> centre = centre_of(window, item);
  if (!centre) return false;
  ImGuiIO& io = ImGui::GetIO();
  io.MousePos = *centre;
  io.KeyCtrl = ctrl;
  // Press and release also get a frame each, since ImGui detects clicks from changes between
  // frames.
  frame();  // hover
  io.MouseDown[0] = true;
  frame();
  io.MouseDown[0] = false;
  frame();
  io.KeyCtrl = false;
  return true;
}

// The scancode indexes KeysDown unchecked.
void Frames::press(int scancode) {
  ImGuiIO& io = ImGui::GetIO();
  io.KeysDown[scancode] = true;
  frame();
  io.KeysDown[scancode] = false;
  frame();
}

void Frames::type(const std::string& text, bool enter) {
  ImGuiIO& io = ImGui::GetIO();
  io.AddInputCharactersUTF8(text.c_str());
  // Consumes the text before Enter can close the field.
  frame();
  if (enter) press(SDL_SCANCODE_RETURN);
}

void Frames::mouse_at(ImVec2 position) {
  ImGui::SetCurrentContext(context_);
  ImGui::GetIO().MousePos = position;
}

void Frames::mouse_button(int button, bool down) {
  ImGui::SetCurrentContext(context_);
  if (button >= 0 && button < IM_ARRAYSIZE(ImGui::GetIO().MouseDown)) ImGui::GetIO().MouseDown[button] = down;
}

void Frames::open_tree_node(const char* window_name, ImGuiID node) {
  // Does nothing until the window has been drawn once.
  if (ImGuiWindow* window = ImGui::FindWindowByName(window_name)) window->StateStorage.SetInt(node, 1);
}

}  // namespace imguitest
