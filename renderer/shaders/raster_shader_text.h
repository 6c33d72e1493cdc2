#pragma once

// The HLSL text of a specialised raster shader: a vertex and a pixel entry point that call the
// raster library functions RasterVS and RasterPS (linked in from the prebuilt raster libraries)
// with the description's five words as constants. Shown by the debugger for a draw call and
// compiled by the Direct3D 12 path.

#include <string>

#include "renderer/shaders/render_params.h"

namespace Vexel {

struct RasterShaderText {
    std::string vertexText;
    std::string pixelText;

    static RasterShaderText generate(const ShaderDescription &description);
};

// The prelude both texts begin with: the helpers and the RenderParams structure of the raster
// headers.
extern const char *const rasterShaderTextHeader;

} // namespace Vexel
