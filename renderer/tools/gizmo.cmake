# The process-wide context of 3-D debug drawing and gizmos, framed by the inspector.
velk_library(vexel_gizmo SOURCES ${CMAKE_CURRENT_LIST_DIR}/gizmo_context.cpp)
