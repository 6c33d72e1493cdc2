// The texture replacement panel: a texture's hash, copying it, replacing the texture by an image
// of the loaded pack, and the shift and load operation of its replacement.
#include <imgui.h>

#include <cinttypes>
#include <cstdio>
#include <filesystem>
#include <system_error>

#include "renderer/display/texture_cache.h"
#include "renderer/tools/debugger.h"

namespace Vexel::tools {

namespace fs = std::filesystem;

namespace {

// ImGui::BeginPopupModal gives false while the popup is closed, so draw can call this each frame;
// EndPopup belongs only to the true case. The id must be the string that was given to OpenPopup.
void modal(const char* id, const char* text, const char* button) {
  if (ImGui::BeginPopupModal(id, nullptr, ImGuiWindowFlags_AlwaysAutoResize)) {
    ImGui::Text("%s", text);
    if (ImGui::Button(button)) ImGui::CloseCurrentPopup();
    ImGui::EndPopup();
  }
}

}  // namespace

// Resolves both paths to absolute canonical form first, so that ".." or a symbolic link in either
// does not spoil the comparison. With the pack at /packs/a, the file /packs/a/ui/x.png gives
// ui/x.png. An empty string stands for failure: a path that cannot be resolved, or two paths with
// no relative form, such as ones on different drives.
std::string packRelativePath(const std::wstring& chosen, const std::wstring& packDirectory) {
  std::error_code error;
  const fs::path file = fs::weakly_canonical(fs::absolute(fs::path(chosen), error), error);
  if (error) return {};
  const fs::path directory = fs::weakly_canonical(fs::absolute(fs::path(packDirectory), error), error);
  if (error) return {};
  const fs::path relative = file.lexically_relative(directory);
  // In C++20 u8string holds char8_t, which does not convert to std::string, so the UTF-8 bytes are
  // copied over.
  const std::u8string text = relative.u8string();
  return std::string(text.begin(), text.end());
}

TextureReplacementPanel::TextureReplacementPanel(TextureCache* cache_, const char* directoryOnlyPopup_,
                                                 const char* outdatedPopup_, const char* errorPopup_)
    : cache(cache_), directoryOnlyPopup(directoryOnlyPopup_), outdatedPopup(outdatedPopup_), errorPopup(errorPopup_) {}

void TextureReplacementPanel::draw(uint64_t hash, int32_t shiftMode) {
  // Sixteen hexadecimal digits, zero-padded, and the terminating null.
  char digits[17];
  std::snprintf(digits, sizeof(digits), "%016" PRIx64, hash);
  ImGui::Text("Hash: 0x%s", digits);
  ImGui::SameLine();
  const bool singleDirectory = cache != nullptr && cache->loadedAsSingleDirectory();
  if (ImGui::Button("Replace")) {
    // A null cache makes singleDirectory false, so the branches below can use the cache without a
    // check of their own.
    if (!singleDirectory) {
      ImGui::OpenPopup(directoryOnlyPopup);
    } else if (cache->replacementHashVersion() < 5) {
      ImGui::OpenPopup(outdatedPopup);
    } else {
      const std::wstring chosen = FileDialog::getOpenFilename({FileFilter("Image Files", "dds,png")});
      if (!chosen.empty()) {
        const std::string relative = packRelativePath(chosen, cache->loadedDirectory().wstring());
        if (relative.empty()) {
          ImGui::OpenPopup(errorPopup);
        } else {
          cache->addReplacement(hash, relative, static_cast<uint32_t>(shiftMode));
        }
      }
    }
  }
  ImGui::SameLine();
  if (ImGui::Button("Copy hash")) ImGui::SetClipboardText(digits);

  // OpenPopup runs only in the frame of the click, while a modal must be submitted in every frame
  // it stays open, hence outside the button's branch.
  modal(errorPopup, "The texture must be relative to the current texture pack's directory.", "Close##replaceError");
  modal(outdatedPopup,
        "The texture database must be upgraded before being able to do manual replacements (use the texture hasher "
        "tool).",
        "Close##replaceOutdated");
  modal(directoryOnlyPopup, "Textures can only be replaced when loading a texture pack as a single directory.",
        "Close##replaceDirectoryOnly");

  TextureCache::ReplacementEntry entry;
  // Returns before BeginDisabled, which keeps the Disabled pair balanced.
  if (cache == nullptr || !cache->findReplacement(hash, entry)) return;
  ImGui::BeginDisabled(!singleDirectory);
  ImGui::Text("Replacement: %s", entry.relativePath.c_str());
  int shift = static_cast<int>(entry.shift);
  // The combo's index is itself the stored value: None is 0, Half 1, Auto 2. Reordering the names
  // would change the meaning of stored entries.
  if (ImGui::Combo("Shift", &shift, "None\0Half\0Auto\0")) cache->setReplacementShift(hash, static_cast<uint32_t>(shift));
  int operation = static_cast<int>(entry.operation);
  if (ImGui::Combo("Operation", &operation, "Preload\0Stream\0Stall\0Auto\0")) {
    cache->setReplacementOperation(hash, static_cast<uint32_t>(operation));
  }
  ImGui::EndDisabled();
  if (!singleDirectory) ImGui::Text("Properties can only be edited when loading a texture pack as a single directory.");
}

}  // namespace Vexel::tools
