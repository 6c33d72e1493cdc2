# The SPIR-V specialiser on small modules (SPIR-V assembly and GLSL, built here) and on the
# embedded raster modules; every specialised module goes through the SPIR-V validator.
find_program(VELK_SPIRV_AS spirv-as REQUIRED)
find_program(VELK_GLSLANG_VALIDATOR glslangValidator REQUIRED)
find_package(SPIRV-Tools REQUIRED)
set(_velk_specializer_dir ${CMAKE_CURRENT_BINARY_DIR}/spirv_specializer_modules)
set(_velk_specializer_modules)
foreach(_velk_module fold selection switch switch_without_constant loop patch_errors unpatchable
    unreachable_merge)
  set(_velk_spv ${_velk_specializer_dir}/${_velk_module}.spv)
  add_custom_command(OUTPUT ${_velk_spv}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${_velk_specializer_dir}
    COMMAND ${VELK_SPIRV_AS} --target-env vulkan1.1 ${CMAKE_CURRENT_LIST_DIR}/spirv/${_velk_module}.spvasm
            -o ${_velk_spv}
    DEPENDS ${CMAKE_CURRENT_LIST_DIR}/spirv/${_velk_module}.spvasm
    COMMENT "Assembling test module ${_velk_module}"
    VERBATIM)
  list(APPEND _velk_specializer_modules ${_velk_spv})
endforeach()
foreach(_velk_module modes modes_copied)
  set(_velk_spv ${_velk_specializer_dir}/${_velk_module}.spv)
  set(_velk_defines)
  if(_velk_module STREQUAL "modes_copied")
    set(_velk_defines -DCOPIED=1)
  endif()
  add_custom_command(OUTPUT ${_velk_spv}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${_velk_specializer_dir}
    COMMAND ${VELK_GLSLANG_VALIDATOR} -V --quiet --target-env vulkan1.1 ${_velk_defines}
            ${CMAKE_CURRENT_LIST_DIR}/spirv/modes.frag -o ${_velk_spv}
    DEPENDS ${CMAKE_CURRENT_LIST_DIR}/spirv/modes.frag
    COMMENT "Compiling test module ${_velk_module}"
    VERBATIM)
  list(APPEND _velk_specializer_modules ${_velk_spv})
endforeach()
add_custom_target(spirv_specializer_modules DEPENDS ${_velk_specializer_modules})
velk_test(spirv_specializer SOURCES ${CMAKE_CURRENT_LIST_DIR}/spirv_specializer_test.cpp
  DEPS spirv_specialization raster_shaders SPIRV-Tools-static SANITIZE
  DEPENDS spirv_specializer_modules
  DEFINES VELK_SPIRV_TEST_MODULES="${_velk_specializer_dir}")
