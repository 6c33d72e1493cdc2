#pragma once
// Applies a BPS patch ("patch.bps", magic "BPS1") to the cartridge image.
//
// The patch comes from a downloaded mod, so every length and offset in it is checked against what
// remains before it is used, and the output never grows past kBpsMaxOutputSize. It applies only to
// the source it was made from (the size and the footer's source CRC-32), and the patched image is
// kept only when it has the target size the patch declares and the footer's target CRC-32, so a
// broken patch, or one made for another image, never becomes the cartridge the game runs on.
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
  kBpsWrongSource = 2,  // made for a source of another size or another CRC-32
  kBpsWrongTarget = 3,  // the output is short of the declared target size or lacks the footer's
                        // target CRC-32
  kBpsTargetSizeNotAccepted = 4,  // the declared target size is not the one the caller accepts
};

// Any target size the patch declares, up to kBpsMaxOutputSize.
inline constexpr uint64_t kBpsAnyTargetSize = 0;

// Applies `patch` to `source`. On kBpsApplied `output` holds the patched image; otherwise it is
// left untouched. With `accepted_target_size` other than kBpsAnyTargetSize a patch that declares
// another target size is refused before anything is made.
int32_t apply_bps_patch(std::span<const uint8_t> source, std::span<const uint8_t> patch,
                        std::vector<uint8_t>& output, uint64_t accepted_target_size = kBpsAnyTargetSize);

// The sizes a patch's header declares.
struct BpsHeader {
  uint64_t source_size = 0;
  uint64_t target_size = 0;
};
// False when the patch does not begin with a whole BPS header.
bool read_bps_header(std::span<const uint8_t> patch, BpsHeader& header);

// One TargetCopy action after its length has been read: reads the signed offset change at
// `position`, moves `target_offset` by it and appends `length` bytes copied forward from there,
// so the copy may repeat bytes it has just written. False (output possibly grown) when the
// number runs past the patch, the offset falls outside the output or the output would grow past
// kBpsMaxOutputSize.
bool bps_target_copy(std::span<const uint8_t> patch, size_t& position, uint64_t& target_offset,
                     std::vector<uint8_t>& output, uint64_t length);

}  // namespace quorl::mods
