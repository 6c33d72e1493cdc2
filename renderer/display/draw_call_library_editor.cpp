#include "renderer/display/presets.h"

#include <imgui.h>

namespace Vexel {

DrawCallLibraryEditor::DrawCallLibraryEditor() {
  preset.enabled = true;
  preset.materialPresetName.clear();
}

void DrawCallLibraryEditor::openCall(const DrawCallKey& key) {
  preset.key = key;
  preset.mask.otherModeL = preset.mask.otherModeH = preset.mask.geometryMode = 0xFFFFFFFFu;
  preset.mask.attribute = ~0ull;
  open = true;
  // Both look the window up by its title and do nothing while there is none.
  if (ImGui::GetCurrentContext() == nullptr) return;
  ImGui::SetWindowCollapsed(windowTitle, false);
  ImGui::SetWindowFocus(windowTitle);
}

}  // namespace Vexel
