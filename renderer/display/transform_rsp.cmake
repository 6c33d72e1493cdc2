# The geometry side of display-list execution: transform math used by the RSP state.
target_sources(vexel_display PRIVATE
  ${CMAKE_CURRENT_LIST_DIR}/rsp_vertices.cpp
  ${CMAKE_CURRENT_LIST_DIR}/transform_math.cpp)
