#pragma once

#include <cstdint>

#include "renderer/rhi/render_types.h"

namespace Vexel {

// Bytes of one texel, or of one 4x4 block for the block-compressed codes 53 to 73 (typeless
// variants included). Codes outside the table give 1, like UNKNOWN.
uint32_t RenderFormatSize(RenderFormat format);

// The formats of the renderer's framebuffer targets, which the raster pipelines draw into.
inline RenderFormat framebufferColorFormat(bool usesHDR) {
    return usesHDR ? RenderFormat::R16G16B16A16_UNORM : RenderFormat::R8G8B8A8_UNORM;
}
inline RenderFormat framebufferDepthFormat() { return RenderFormat::D32_FLOAT; }

} // namespace Vexel
