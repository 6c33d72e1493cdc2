#pragma once
// Applies a BPS patch ("patch.bps", magic "BPS1") to the cartridge image.
//
// The patch comes from a downloaded mod, so every length and offset in it is checked against what
// remains before it is used, and the output never grows past kBpsMaxOutputSize. The footer's
// checksums and the declared target size are not compared.
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace quorl::mods {

// The largest image a patch may produce (and the most that is reserved up front).
inline constexpr uint64_t kBpsMaxOutputSize = uint64_t{256} << 20;

enum BpsResult : int32_t {
  kBpsApplied = 0,
  kBpsMalformed = 1,    // too short, wrong magic, out-of-range number or action, bad footer
  kBpsWrongSource = 2,  // made for a source of another size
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
