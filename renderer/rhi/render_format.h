#pragma once

#include <cstdint>

#include "renderer/rhi/render_types.h"

namespace Vexel {

// Bytes of one texel, or of one 4x4 block for the block-compressed codes 53 to 73 (typeless
// variants included). Codes outside the table give 1, like UNKNOWN.
uint32_t RenderFormatSize(RenderFormat format);

} // namespace Vexel
