#pragma once

// An embedded shader module: validated SPIR-V built from the project's own sources by
// velk_shader (cmake/VelkShaders.cmake).

#include <cstddef>
#include <cstdint>
#include <span>

namespace Vexel {

enum class ShaderStage : uint32_t { Vertex = 1, Pixel = 2, Compute = 3 };

struct ShaderBlob {
    const char *name;       // the symbol, e.g. "FramebufferWriteColorCS"
    const char *entryPoint; // "VSMain", "PSMain" or "CSMain"
    ShaderStage stage;
    const uint8_t *spirv;
    size_t spirvSize; // bytes, a multiple of 4
};

} // namespace Vexel
