# The command tables of the 3-D microcode families and their handlers (the extension command and
# the extended commands live in extended_commands.cpp, part of the interpreter's sources).
target_sources(vexel_display PRIVATE ${CMAKE_CURRENT_LIST_DIR}/f3d_handlers.cpp)
