# The raster programs that draw the game's draw calls, their pipelines and their compiler: the
# render parameters and their shader key, the ubershader with its eight depth and coverage
# variants and three post-blend passes, and the compiler that owns it. One GLSL program in two
# forms: the ubershader reads each draw call's words from a buffer, the specialisable form
# (RASTER_SPECIALIZABLE) from specialization constants.
velk_library(raster_shaders
  SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/render_params.cpp
    ${CMAKE_CURRENT_LIST_DIR}/raster_ubershader.cpp
    ${CMAKE_CURRENT_LIST_DIR}/raster_shader_compiler.cpp
    ${CMAKE_CURRENT_LIST_DIR}/raster_shader_text.cpp
    ${CMAKE_CURRENT_LIST_DIR}/shader_compiler_dxc.cpp
  DEPS xxhash renderer_config
  PUBLIC_DEPS rhi render_records descriptor_sets vexel_shaders spirv_specialization)
set(_raster ${CMAKE_CURRENT_LIST_DIR}/raster)
# The ubershader.
velk_shader(raster_shaders NAME RasterUberVS SOURCE ${_raster}/raster.vert STAGE vertex)
velk_shader(raster_shaders NAME RasterUberPS SOURCE ${_raster}/raster.frag STAGE pixel)
velk_shader(raster_shaders NAME RasterUberMSPS SOURCE ${_raster}/raster.frag STAGE pixel DEFINES MULTISAMPLED=1)
velk_shader(raster_shaders NAME PostBlendVS SOURCE ${_raster}/raster.vert STAGE vertex DEFINES RASTER_POSITION_ONLY=1)
velk_shader(raster_shaders NAME PostBlendAddPS SOURCE ${_raster}/post_blend.frag STAGE pixel DEFINES POST_BLEND_ADD=1)
velk_shader(raster_shaders NAME PostBlendSubtractPS SOURCE ${_raster}/post_blend.frag STAGE pixel
  DEFINES POST_BLEND_SUBTRACT=1)
velk_shader(raster_shaders NAME PostBlendSubtractOnlyPS SOURCE ${_raster}/post_blend.frag STAGE pixel
  DEFINES POST_BLEND_SUBTRACT_ONLY=1)
# The specialisable modules, in the compiler's slot order: vertex smooth and flat, pixel smooth
# (one sample, multisampled), pixel flat (one sample, multisampled).
velk_shader(raster_shaders NAME RasterVS SOURCE ${_raster}/raster.vert STAGE vertex DEFINES RASTER_SPECIALIZABLE=1)
velk_shader(raster_shaders NAME RasterFlatVS SOURCE ${_raster}/raster.vert STAGE vertex
  DEFINES RASTER_SPECIALIZABLE=1 RASTER_FLAT=1)
velk_shader(raster_shaders NAME RasterPS SOURCE ${_raster}/raster.frag STAGE pixel DEFINES RASTER_SPECIALIZABLE=1)
velk_shader(raster_shaders NAME RasterMSPS SOURCE ${_raster}/raster.frag STAGE pixel
  DEFINES RASTER_SPECIALIZABLE=1 MULTISAMPLED=1)
velk_shader(raster_shaders NAME RasterFlatPS SOURCE ${_raster}/raster.frag STAGE pixel
  DEFINES RASTER_SPECIALIZABLE=1 RASTER_FLAT=1)
velk_shader(raster_shaders NAME RasterFlatMSPS SOURCE ${_raster}/raster.frag STAGE pixel
  DEFINES RASTER_SPECIALIZABLE=1 RASTER_FLAT=1 MULTISAMPLED=1)
velk_shader_index(raster_shaders rasterShaderBlobs)
