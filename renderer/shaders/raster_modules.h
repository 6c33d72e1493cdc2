#pragma once

// The embedded specialisable raster modules (the raster program built with
// RASTER_SPECIALIZABLE): vertex smooth and flat, pixel smooth and flat, each pixel module once
// for one sample and once multisampled.

#include "renderer/shaders/shader_blob.h"

namespace Vexel::shaders {

extern const ShaderBlob RasterVS;
extern const ShaderBlob RasterFlatVS;
extern const ShaderBlob RasterPS;
extern const ShaderBlob RasterMSPS;
extern const ShaderBlob RasterFlatPS;
extern const ShaderBlob RasterFlatMSPS;

} // namespace Vexel::shaders
