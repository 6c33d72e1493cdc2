# Writes the table of standard SPIR-V opcode names from the installed core grammar (run with -P):
# INPUT, the grammar file; OUTPUT, the C++ source of Vexel::spirvOpcodeName.
file(STRINGS ${INPUT} _lines REGEX "\"(opname|opcode)\" *:")
set(_cases "")
set(_seen "")
set(_name "")
foreach(_line IN LISTS _lines)
  if(_line MATCHES "\"opname\" *: *\"([A-Za-z0-9_]+)\"")
    set(_name ${CMAKE_MATCH_1})
  elseif(_line MATCHES "\"opcode\" *: *([0-9]+)" AND _name)
    set(_opcode ${CMAKE_MATCH_1})
    # Aliases share an opcode: the first name counts.
    if(NOT ";${_seen};" MATCHES ";${_opcode};")
      list(APPEND _seen ${_opcode})
      string(APPEND _cases "    case ${_opcode}: return \"${_name}\";\n")
    endif()
    set(_name "")
  endif()
endforeach()
file(WRITE ${OUTPUT}.tmp
"// Generated from the SPIR-V core grammar by cmake/VelkSpirvOpcodeNames.cmake.
#include \"renderer/shaders/spirv_specializer.h\"

namespace Vexel {

const char *spirvOpcodeName(uint32_t opcode) {
    switch (opcode) {
${_cases}    default: return nullptr;
    }
}

} // namespace Vexel
")
file(COPY_FILE ${OUTPUT}.tmp ${OUTPUT} ONLY_IF_DIFFERENT)
file(REMOVE ${OUTPUT}.tmp)
