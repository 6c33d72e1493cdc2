#pragma once
// The runtime as loading mods sees it: project 0.2.1, the number of base events, the cartridge
// image with the rules for a patched one, the game code sections and the functions the base build
// patches that a test sets (none of each at first).
#include <cstdint>
#include <span>
#include <utility>
#include <vector>

#include "mods/runtime_services.h"

namespace modtest {

class LoadingRuntime : public quorl::mods::RuntimeServices {
 public:
  quorl::Version get_project_version() const override { return quorl::Version{0, 2, 1, {}}; }
  std::span<const uint8_t> get_rom_image() override { return image; }
  std::vector<uint8_t> replace_rom_image(std::vector<uint8_t>&& bytes) override {
    return std::exchange(image, std::move(bytes));
  }
  quorl::PatchedImageRules get_patched_image_rules() const override { return patched_image_rules; }
  size_t get_base_event_count() const override { return base_event_count; }
  const quorl::mods::SectionIndexMap& get_section_index_map() const override { return sections; }
  quorl::mods::BasePatchMap build_base_patch_map() const override { return base_patch_map; }

  std::vector<uint8_t> image;
  quorl::PatchedImageRules patched_image_rules;  // none: an output of the image's own size
  quorl::mods::SectionIndexMap sections;
  size_t base_event_count = 0;
  quorl::mods::BasePatchMap base_patch_map;
};

}  // namespace modtest
