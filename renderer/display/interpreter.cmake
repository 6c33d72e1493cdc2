# Display-list execution: the interpreter, microcode identification and the display-list state.
velk_library(vexel_display
  SOURCES
    extended_commands.cpp
    gbi_manager.cpp
    gbi_setups.cpp
    graphics_task.cpp
    interpreter.cpp
    microcode_database.cpp
    rdp.cpp
    rdp_handlers.cpp
    rsp.cpp
    state.cpp
  DEPS xxhash
  PUBLIC_DEPS render_records descriptor_sets vexel_vi runtime)
