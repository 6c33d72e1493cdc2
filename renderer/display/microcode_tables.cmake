# The command tables of the 3-D and 2-D microcode families and their handlers (the extension
# command and the extended commands live in extended_commands.cpp, part of the interpreter's
# sources).
target_sources(vexel_display PRIVATE ${CMAKE_CURRENT_LIST_DIR}/f3d_handlers.cpp
  ${CMAKE_CURRENT_LIST_DIR}/s2dex_handlers.cpp)
# The command handlers each read a command's words through file-local helpers of the same names.
set_source_files_properties(${CMAKE_CURRENT_LIST_DIR}/f3d_handlers.cpp ${CMAKE_CURRENT_LIST_DIR}/rdp_handlers.cpp
  ${CMAKE_CURRENT_LIST_DIR}/s2dex_handlers.cpp PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
