#pragma once
// Applies a BPS patch ("patch.bps", magic "BPS1") to the cartridge image.
//
// The patch comes from a downloaded mod, so every length and offset in it is checked against what
// remains before it is used, and the output never grows past kBpsMaxOutputSize. The patched image
// is kept only when it has the target size the patch declares and the footer's target CRC-32, so
// a broken patch never becomes the cartridge the game runs on.
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "mods/package_limits.h"

namespace quorl::mods {

// The largest image a patch may produce; a patch that declares a larger target is refused at once.
inline constexpr uint64_t kBpsMaxOutputSize = kMaxPackageFileSize;

enum BpsResult : int32_t {
  kBpsApplied = 0,
  kBpsMalformed = 1,    // too short, wrong magic, out-of-range number or action, output past the
                        // declared target size, bad footer
  kBpsWrongSource = 2,  // made for a source of another size
  kBpsWrongTarget = 3,  // the output is short of the declared target size or lacks the footer's
                        // target CRC-32
};

// Applies `patch` to `source`. On kBpsApplied `output` holds the patched image; otherwise it is
// left untouched.
int32_t apply_bps_patch(std::span<const uint8_t> source, std::span<const uint8_t> patch,
                        std::vector<uint8_t>& output);

// One TargetCopy action after its length has been read: reads the signed offset change at
// `position`, moves `target_offset` by it and appends `length` bytes copied forward from there,
// so the copy may repeat bytes it has just written. False (output possibly grown) when the
// number runs past the patch, the offset falls outside the output or the output would grow past
// kBpsMaxOutputSize.
bool bps_target_copy(std::span<const uint8_t> patch, size_t& position, uint64_t& target_offset,
                     std::vector<uint8_t>& output, uint64_t length);

}  // namespace quorl::mods
