#pragma once

// A texture pack's low-mip cache, "vexel-low-mip-cache.bin" at its root: the lowest mips of its
// streamed replacement images in GPU-ready form, drawn while the full images stream in. The file
// is a run of records without a file header, every integer unsigned 32-bit little-endian:
//   "LOMC", version (0 to 3), width, height (of the largest stored mip), DXGI format, mip count m,
//   path length p, m mip byte sizes, m row pitches, the path (no terminator; backslashes read as
//   slashes), then each mip's bytes from the next file offset that is a multiple of 512.
// The next record starts right after the last mip's bytes.

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <unordered_map>

#include "renderer/app/replacement_map.h"
#include "renderer/rhi/render_interface.h"

namespace Vexel {

inline constexpr const char *LowMipCacheFileName = "vexel-low-mip-cache.bin";

using LowMipTable = std::unordered_map<std::string, ReplacementMap::LowMip>;

// Checks every record of the file, then copies the whole file into one upload buffer (into
// `uploadBuffer`) and records, on the open copy-capable list, a barrier to the copy destination
// for each new texture followed by every mip's copy straight from its file offset. On a device
// that takes block-compressed textures of whole blocks alone, a block-compressed image of another
// size is decoded into the buffer past the file's bytes (block_decode.h) and copied from there. A record whose
// path is in `lowMips` already, or appeared earlier in the file, or whose format has no
// RenderFormat, is checked and skipped. New textures enter `lowMips` unused and their bytes are
// added to `byteTotal`. Any bad record fails the whole file: false (reason set when given), with
// nothing created, recorded or entered.
bool loadLowMipCache(RenderDevice *device, RenderCommandList *commandList, std::span<const uint8_t> file,
                     std::unique_ptr<RenderBuffer> &uploadBuffer, LowMipTable &lowMips, uint64_t &byteTotal,
                     std::string *reason = nullptr);

} // namespace Vexel
