#pragma once
// Dear ImGui frames without a render back end, driven the way the SDL back end drives them: the
// key state by SDL scancode, the mouse at the centre of a named item. Items are named by their ID
// path (window, then every label or index pushed on the way); their rectangles come from keyboard
// navigation, which records the rectangle of the focused item when it is submitted.
#include <imgui.h>

#include <functional>
#include <optional>
#include <string>

struct ImRect;

namespace imguitest {

// An item's ID from the ID it was made under.
ImGuiID id(ImGuiID seed, const char* label);
ImGuiID id(ImGuiID seed, int index);
inline ImGuiID id(ImGuiID seed, const std::string& label) { return id(seed, label.c_str()); }
// The ID of a top-level window (the seed of the items inside it).
ImGuiID window_id(const char* name);

class Frames {
 public:
  explicit Frames(std::function<void()> draw, ImVec2 display = ImVec2(1280.0f, 800.0f));
  ~Frames();
  Frames(const Frames&) = delete;
  Frames& operator=(const Frames&) = delete;

  // One frame; gives everything it showed as text, one item per line.
  std::string frame();
  // Whether the item was submitted in the last frame of a lookup, and its screen rectangle.
  std::optional<ImVec2> centre_of(const char* window, ImGuiID item);
  // A left click (press frame and release frame) at the item's centre; false when the item is not
  // there. `ctrl` holds Control, which turns a slider into a text field.
  bool click(const char* window, ImGuiID item, bool ctrl = false);
  // A key by scancode: one frame down, then one up.
  void press(int scancode);
  // Text typed into the active text field, then Enter.
  void type(const std::string& text, bool enter = true);
  // The mouse as the next frames see it: the pointer's position and a button held or released
  // (0 left, 1 right, 2 middle); both stay until changed.
  void mouse_at(ImVec2 position);
  void mouse_button(int button, bool down);
  // Marks a tree node open before it is next drawn.
  void open_tree_node(const char* window, ImGuiID node);

 private:
  std::function<void()> draw_;
  ImGuiContext* context_ = nullptr;
};

}  // namespace imguitest
