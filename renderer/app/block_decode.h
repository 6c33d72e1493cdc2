#pragma once

// The block-compressed formats (BC1 to BC7) decoded on the CPU, for a device that takes
// block-compressed textures of whole blocks alone: an image whose size is not whole blocks is
// uploaded decoded, at its own size, so that every level of its texture holds the image's texels
// and nothing else.
//
// Each format decodes to the uncompressed format that holds what sampling the compressed one
// gives: BC1, BC2, BC3 and BC7 to R8G8B8A8_UNORM, their sRGB variants to R16G16B16A16_UNORM
// holding the linear values (there is no 8-bit sRGB format to keep them in), BC4 and BC5 to
// R16_UNORM, R16_SNORM, R16G16_UNORM and R16G16_SNORM (their interpolated values are finer than
// 8 bits), and BC6H to R16G16B16A16_FLOAT (which holds its values exactly). The decoding follows
// the formats' published definitions; a BC6H block of a reserved mode and a BC7 block without a
// mode decode to zeros, as a GPU samples them.

#include <cstdint>

#include "renderer/rhi/render_interface.h"

namespace Vexel {

// What `compressed` decodes to; UNKNOWN for the typeless BC5, BC6H and BC7 formats and for
// formats that are not block-compressed. The typeless BC1 to BC4 formats decode as their UNORM
// variants.
RenderFormat decodedBlockFormat(RenderFormat compressed);

// Decodes one 4 x 4 block of `compressed` (RenderFormatSize(compressed) bytes) into 16 texels of
// decodedBlockFormat(compressed), row by row, each RenderFormatSize of that format in bytes.
void decodeBlock(RenderFormat compressed, const uint8_t *block, uint8_t *texels);

// Decodes a level of width x height texels, stored as rows of blocks `sourcePitch` bytes apart,
// into rows of texels `destinationPitch` bytes apart; the bytes of each row past its texels are
// cleared.
void decodeBlockLevel(RenderFormat compressed, const uint8_t *source, uint64_t sourcePitch, uint32_t width,
                      uint32_t height, uint8_t *destination, uint64_t destinationPitch);

} // namespace Vexel
