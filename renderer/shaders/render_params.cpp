/*
 * Turns the words of a draw call's shader description into a 64-bit key and into HLSL statements.
 */
#include "renderer/shaders/render_params.h"

#include <xxhash.h>

namespace Vexel {

// The 20 bytes are the whole record, so no padding enters the hash.
uint64_t ShaderDescription::hash() const { return XXH3_64bits(static_cast<const RenderParams *>(this), 20); }

std::string ShaderDescription::toHLSL() const {
    std::string text = "RenderParams rp;";
    text += "rp.omL = " + std::to_string(omL) + "U;";
    text += "rp.omH = " + std::to_string(omH) + "U;";
    text += "rp.ccL = " + std::to_string(ccL) + "U;";
    text += "rp.ccH = " + std::to_string(ccH) + "U;";
    text += "rp.flags = " + std::to_string(flags) + ";";
    return text;
}

} // namespace Vexel
