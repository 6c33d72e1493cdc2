/*
 * Edits display-list words inside the cartridge image, and judges beforehand whether a modded
 * image can take those edits. Both paths use the same two tables: apply_viewport_patches compares
 * each corner with its expected word and overwrites it, then, if a local view is set, has
 * patch_online_view_templates rewrite the split-screen blocks. The corners must go first, because
 * two template blocks are listed with their corners already widened. patched_image_refusal makes
 * the same comparisons without changing the image and returns a reason, where the patching itself
 * stops the process.
 */
#include "app/viewport_patches.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/host_services.h"
#include "app/rom_verify.h"
#include "runtime/rom_image.h"

namespace app {

namespace {

// The second word of a scissor command: bits 23..12 the lower-right x, bits 11..0 the lower-right
// y, both in 10.2 fixed point.
struct CornerPatch {
  uint32_t offset;
  uint32_t expected;
  uint32_t replacement;
};
// Coordinates are stored times four: 0x4FC is 1276, or 319, and 0x3BC is 956, or 239, so
// 0x004FC3BC becomes 0x005003C0. The entry at 0xB7FEC keeps its x of 159 and moves only the bottom
// edge.
constexpr CornerPatch kCorners[] = {
    {0xB7F74, 0x004FC3BC, 0x005003C0},  // (319, 239) -> (320, 240)
    {0xB7F8C, 0x004FC1DC, 0x005001DC},  // (319, 119) -> (320, 119)
    {0xB7FA4, 0x004FC3BC, 0x005003C0},  // (319, 239) -> (320, 240)
    {0xB7FD4, 0x004FC1DC, 0x005001DC},  // (319, 119) -> (320, 119)
    {0xB7FEC, 0x0027C3BC, 0x0027C3C0},  // (159, 239) -> (159, 240)
    {0xB8004, 0x004FC3BC, 0x005003C0},  // (319, 239) -> (320, 240)
};

using Block = std::array<uint8_t, 8>;
struct TemplateBlock {
  uint32_t offset;
  Block expected;
};
constexpr uint32_t kFullScreenViewport = 0xB7E30;  // scale and translation, 16 bytes
constexpr uint32_t kUpperViewport = 0xB7E40;
constexpr uint32_t kLowerViewport = 0xB7E50;
constexpr uint32_t kUpperScissor = 0xB7F88;
constexpr uint32_t kLowerScissor = 0xB7FA0;
// The two scissor rows overlap kCorners: 0xB7F8C and 0xB7FA4 are the second words of the blocks at
// 0xB7F88 and 0xB7FA0. Their bytes here are the replacements, 0x005001DC and 0x005003C0, so these
// rows match only after the corners are written.
constexpr TemplateBlock kTemplates[] = {
    {0xB7E30, {0x02, 0x80, 0x01, 0xE0, 0x01, 0xFF, 0x00, 0x00}},  // full screen: scale (160, 120)
    {0xB7E38, {0x02, 0x80, 0x01, 0xE0, 0x01, 0xFF, 0x00, 0x00}},  // translation (160, 120)
    {0xB7E40, {0x02, 0x80, 0x00, 0xF0, 0x01, 0xFF, 0x00, 0x00}},  // upper half: scale (160, 60)
    {0xB7E48, {0x02, 0x80, 0x00, 0xF0, 0x01, 0xFF, 0x00, 0x00}},  // translation (160, 60)
    {0xB7E50, {0x02, 0x80, 0x00, 0xF0, 0x01, 0xFF, 0x00, 0x00}},  // lower half: scale (160, 60)
    {0xB7E58, {0x02, 0x80, 0x02, 0xD0, 0x01, 0xFF, 0x00, 0x00}},  // translation (160, 180)
    {0xB7F88, {0xED, 0x00, 0x00, 0x00, 0x00, 0x50, 0x01, 0xDC}},  // upper scissor (0, 0)-(320, 119)
    {0xB7FA0, {0xED, 0x00, 0x01, 0xE0, 0x00, 0x50, 0x03, 0xC0}},  // lower scissor (0, 120)-(320, 240)
};
constexpr Block kFullScreenScissor = {0xED, 0x00, 0x00, 0x00, 0x00, 0x50, 0x03, 0xC0};
constexpr Block kHiddenScissor = {0xED, 0x00, 0x00, 0x00, 0x00, 0x00, 0x40, 0x04};  // (0, 0)-(1, 1)

[[noreturn]] void stop(const char* message) {
  std::fputs(message, stderr);
  // abort need not flush open streams, so the message is pushed out first.
  std::fflush(stderr);
  std::abort();
}

// Has no bounds check of its own: callers make sure that offset + 4 lies within the image.
uint32_t read_be32(std::span<const uint8_t> image, uint32_t offset) {
  return uint32_t{image[offset]} << 24 | uint32_t{image[offset + 1]} << 16 | uint32_t{image[offset + 2]} << 8 |
         image[offset + 3];
}
void write_be32(std::span<uint8_t> image, uint32_t offset, uint32_t word) {
  for (int i = 0; i < 4; ++i) image[offset + i] = static_cast<uint8_t>(word >> (24 - 8 * i));
}

void put(std::span<uint8_t> image, uint32_t offset, const Block& block) {
  std::copy(block.begin(), block.end(), image.begin() + offset);
}

// Exactly "host" or "client"; anything else shows both views.
std::optional<LocalView> local_view() {
  const char* value = std::getenv("VELK_ONLINE_LOCAL_VIEW");
  if (value == nullptr) return std::nullopt;
  const std::string_view v = value;
  if (v == "host") return LocalView::host;
  if (v == "client") return LocalView::client;
  return std::nullopt;
}

}  // namespace

bool online_view_templates_present(std::span<const uint8_t> image) {
  for (const TemplateBlock& t : kTemplates) {
    // The size test comes first so that the comparison cannot read past a short image.
    if (image.size() < t.offset + t.expected.size()) return false;
    if (!std::equal(t.expected.begin(), t.expected.end(), image.begin() + t.offset)) return false;
  }
  return true;
}

// Works once per image: the blocks no longer match after the rewrite, so a second call returns
// false.
bool patch_online_view_templates(std::span<uint8_t> image, LocalView view) {
  if (!online_view_templates_present(image)) return false;
  const bool host = view == LocalView::host;
  const uint32_t shown = host ? kUpperViewport : kLowerViewport;
  // Only the shown half gets the full-screen scale and translation; the other keeps its viewport
  // and is cut down by its scissor. For the client, the lower block's y translation goes from 180
  // to 120.
  std::copy_n(image.begin() + kFullScreenViewport, 16, image.begin() + shown);
  put(image, kUpperScissor, host ? kFullScreenScissor : kHiddenScissor);
  put(image, kLowerScissor, host ? kHiddenScissor : kFullScreenScissor);
  return true;
}

void apply_viewport_patches(uint8_t* /*rdram*/, quorl_context* /*ctx*/) {
  quorl::change_rom_image([](std::span<uint8_t> image) {
    for (const CornerPatch& p : kCorners) {
      if (image.size() < p.offset + 4u) stop("Runtime ROM is too small for the viewport compatibility patch\n");
      // An image that already carries the patches fails here too, since its words are then the
      // replacements.
      if (read_be32(image, p.offset) != p.expected) {
        stop("Verified ROM did not contain the expected viewport display lists\n");
      }
      write_be32(image, p.offset, p.replacement);
    }
    // Tests whether a view was set, not its value: LocalView::host is 0 and still enters the
    // branch.
    if (const std::optional<LocalView> view = local_view()) {
      if (!patch_online_view_templates(image, *view)) {
        stop("Verified ROM did not contain the expected online viewport templates\n");
      }
    }
  });
}

std::string patched_image_refusal(std::span<const uint8_t> image) {
  // The exact size is settled before anything else, as the reads below index the image without
  // checking.
  if (image.size() != rom_image_size) {
    return "it is " + std::to_string(image.size()) + " bytes, not the " + std::to_string(rom_image_size) +
           " of a cartridge image";
  }
  if (read_be32(image, 0) != rom_first_word) return "it does not begin with a big-endian cartridge header";
  if (!std::equal(rom_header_name.begin(), rom_header_name.end(), image.begin() + rom_header_name_offset)) {
    return "its header does not name the game (\"" + std::string(rom_header_name) + "\" at offset 0x20)";
  }
  for (const CornerPatch& p : kCorners) {
    if (read_be32(image, p.offset) != p.expected) {
      char text[160];
      std::snprintf(text, sizeof text,
                    "it changed the display lists the program widens to the frame edge (the word at 0x%X is "
                    "0x%08X, not 0x%08X)",
                    p.offset, read_be32(image, p.offset), p.expected);
      return text;
    }
  }
  if (local_view()) {
    // The templates are checked as they lie once the corners are widened.
    std::vector<uint8_t> widened(image.begin(), image.end());
    for (const CornerPatch& p : kCorners) write_be32(widened, p.offset, p.replacement);
    if (!online_view_templates_present(widened)) {
      return "it changed the split-screen display lists the program rewrites for online play";
    }
  }
  return {};
}

void use_viewport_patches(HostServices& services) {
  services.apply_viewport_patches = apply_viewport_patches;
  // What a mod's cartridge patch must make: an image these patches go on.
  quorl::set_patched_image_rules({rom_image_size, patched_image_refusal});
}

}  // namespace app
