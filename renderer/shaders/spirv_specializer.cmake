# The SPIR-V specialiser: specialization constants patched in and folded away, dead blocks and
# values dropped. Its messages name opcodes by the installed SPIR-V core grammar.
find_file(VELK_SPIRV_CORE_GRAMMAR spirv/unified1/spirv.core.grammar.json REQUIRED)
set(_velk_opcode_names ${CMAKE_CURRENT_BINARY_DIR}/spirv_opcode_names.cpp)
add_custom_command(OUTPUT ${_velk_opcode_names}
  COMMAND ${CMAKE_COMMAND} -DINPUT=${VELK_SPIRV_CORE_GRAMMAR} -DOUTPUT=${_velk_opcode_names}
          -P ${VELK_ROOT}/cmake/VelkSpirvOpcodeNames.cmake
  DEPENDS ${VELK_SPIRV_CORE_GRAMMAR} ${VELK_ROOT}/cmake/VelkSpirvOpcodeNames.cmake
  COMMENT "SPIR-V opcode names"
  VERBATIM)
velk_library(spirv_specialization
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/spirv_specializer.cpp ${_velk_opcode_names}
  PUBLIC_DEPS rhi)
