# The GLSL shaders of the Vulkan tests, compiled and validated at build time into one folder
# (VELK_RHI_TEST_SHADERS of the tests that load them).
find_program(VELK_GLSLANG_VALIDATOR glslangValidator REQUIRED)
find_program(VELK_SPIRV_VAL spirv-val REQUIRED)
set(VELK_RHI_TEST_SHADER_DIR ${CMAKE_CURRENT_BINARY_DIR}/rhi_test_shaders)
set(_velk_rhi_shader_outputs)
foreach(_velk_rhi_shader fill.comp position.vert textured.frag targets3.frag color.frag)
  set(_velk_rhi_spv ${VELK_RHI_TEST_SHADER_DIR}/${_velk_rhi_shader}.spv)
  add_custom_command(OUTPUT ${_velk_rhi_spv}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${VELK_RHI_TEST_SHADER_DIR}
    COMMAND ${VELK_GLSLANG_VALIDATOR} -V --quiet --target-env vulkan1.2 -o ${_velk_rhi_spv}
            ${CMAKE_CURRENT_LIST_DIR}/shaders/${_velk_rhi_shader}
    COMMAND ${VELK_SPIRV_VAL} --target-env vulkan1.2 ${_velk_rhi_spv}
    DEPENDS ${CMAKE_CURRENT_LIST_DIR}/shaders/${_velk_rhi_shader}
    COMMENT "Compiling test shader ${_velk_rhi_shader}")
  list(APPEND _velk_rhi_shader_outputs ${_velk_rhi_spv})
endforeach()
add_custom_target(rhi_test_shaders DEPENDS ${_velk_rhi_shader_outputs})
