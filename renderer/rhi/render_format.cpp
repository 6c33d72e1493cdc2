#include "renderer/rhi/render_format.h"

namespace Vexel {

uint32_t RenderFormatSize(RenderFormat format) {
    const uint32_t code = uint32_t(format);
    if (code >= 1 && code <= 4) {
        return 16; // R32G32B32A32
    }
    if (code >= 5 && code <= 8) {
        return 12; // R32G32B32
    }
    if (code >= 9 && code <= 18) {
        return 8; // R16G16B16A16, R32G32
    }
    if (code >= 19 && code <= 35) {
        return 4;
    }
    if (code >= 36 && code <= 47) {
        return 2;
    }
    if (code >= 48 && code <= 52) {
        return 1; // R8
    }
    if ((code >= 53 && code <= 55) || (code >= 62 && code <= 64)) {
        return 8; // BC1, BC4 blocks
    }
    if ((code >= 56 && code <= 61) || (code >= 65 && code <= 73)) {
        return 16; // BC2, BC3, BC5, BC6H, BC7 blocks
    }
    return 1;
}

} // namespace Vexel
