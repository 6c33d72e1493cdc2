# Recording, submission and presentation on lavapipe with the validation layer on. The present
# test needs a display: without one it runs on a private Xvfb when that is installed, and skips
# when no window can be made.
find_program(VELK_GLSLANG_VALIDATOR glslangValidator REQUIRED)
find_program(VELK_SPIRV_VAL spirv-val REQUIRED)
set(_velk_cmd_shader_dir ${CMAKE_CURRENT_BINARY_DIR}/rhi_vulkan_render_shaders)
set(_velk_cmd_shader_outputs)
foreach(_velk_cmd_shader fill.comp position.vert color.frag)
  set(_velk_cmd_spv ${_velk_cmd_shader_dir}/${_velk_cmd_shader}.spv)
  add_custom_command(OUTPUT ${_velk_cmd_spv}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${_velk_cmd_shader_dir}
    COMMAND ${VELK_GLSLANG_VALIDATOR} -V --quiet --target-env vulkan1.2 -o ${_velk_cmd_spv}
            ${CMAKE_CURRENT_LIST_DIR}/shaders/${_velk_cmd_shader}
    COMMAND ${VELK_SPIRV_VAL} --target-env vulkan1.2 ${_velk_cmd_spv}
    DEPENDS ${CMAKE_CURRENT_LIST_DIR}/shaders/${_velk_cmd_shader}
    COMMENT "Compiling test shader ${_velk_cmd_shader}")
  list(APPEND _velk_cmd_shader_outputs ${_velk_cmd_spv})
endforeach()
add_custom_target(rhi_vulkan_render_shaders DEPENDS ${_velk_cmd_shader_outputs})
velk_test(rhi_vulkan_render SOURCES ${CMAKE_CURRENT_LIST_DIR}/vulkan_render_test.cpp DEPS rhi_vulkan)
add_dependencies(rhi_vulkan_render rhi_vulkan_render_shaders)
target_compile_definitions(rhi_vulkan_render PRIVATE VELK_RHI_TEST_SHADERS="${_velk_cmd_shader_dir}")

find_package(SDL2 REQUIRED CONFIG)
add_executable(rhi_vulkan_present ${CMAKE_CURRENT_LIST_DIR}/vulkan_present_test.cpp)
target_link_libraries(rhi_vulkan_present PRIVATE rhi_vulkan SDL2::SDL2 GTest::gtest GTest::gtest_main)
add_test(NAME rhi_vulkan_present
  COMMAND sh ${CMAKE_SOURCE_DIR}/tests/support/with_display.sh
          $<TARGET_FILE:rhi_vulkan_present>)
set_tests_properties(rhi_vulkan_present PROPERTIES TIMEOUT 300)
