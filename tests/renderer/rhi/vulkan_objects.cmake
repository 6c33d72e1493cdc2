# Vulkan objects on lavapipe; the test shaders are GLSL, compiled and validated at build time.
find_program(VELK_GLSLANG_VALIDATOR glslangValidator REQUIRED)
find_program(VELK_SPIRV_VAL spirv-val REQUIRED)
set(_velk_rhi_shader_dir ${CMAKE_CURRENT_BINARY_DIR}/rhi_vulkan_objects_shaders)
set(_velk_rhi_shader_outputs)
foreach(_velk_rhi_shader fill.comp position.vert textured.frag targets3.frag)
  set(_velk_rhi_spv ${_velk_rhi_shader_dir}/${_velk_rhi_shader}.spv)
  add_custom_command(OUTPUT ${_velk_rhi_spv}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${_velk_rhi_shader_dir}
    COMMAND ${VELK_GLSLANG_VALIDATOR} -V --quiet --target-env vulkan1.2 -o ${_velk_rhi_spv}
            ${CMAKE_CURRENT_LIST_DIR}/shaders/${_velk_rhi_shader}
    COMMAND ${VELK_SPIRV_VAL} --target-env vulkan1.2 ${_velk_rhi_spv}
    DEPENDS ${CMAKE_CURRENT_LIST_DIR}/shaders/${_velk_rhi_shader}
    COMMENT "Compiling test shader ${_velk_rhi_shader}")
  list(APPEND _velk_rhi_shader_outputs ${_velk_rhi_spv})
endforeach()
add_custom_target(rhi_vulkan_objects_shaders DEPENDS ${_velk_rhi_shader_outputs})
velk_test(rhi_vulkan_objects SOURCES ${CMAKE_CURRENT_LIST_DIR}/vulkan_objects_test.cpp DEPS rhi_vulkan)
add_dependencies(rhi_vulkan_objects rhi_vulkan_objects_shaders)
target_compile_definitions(rhi_vulkan_objects PRIVATE VELK_RHI_TEST_SHADERS="${_velk_rhi_shader_dir}")
