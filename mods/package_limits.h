#pragma once
// The one ceiling on what the mod system reads whole from a mod: no package file (a folder's
// file, an archive entry, whatever its declared size) is read beyond it, and no patched cartridge
// image grows past it. The same ceiling as a texture pack's files.
#include <cstdint>

namespace quorl::mods {

inline constexpr uint64_t kMaxPackageFileSize = uint64_t{256} << 20;

}  // namespace quorl::mods
