# Ray-tracing arithmetic shared by both back ends: program tables, shader binding tables,
# acceleration-structure sizes, the instance record and the ray-dispatch regions.
target_sources(rhi PRIVATE ${CMAKE_CURRENT_LIST_DIR}/raytracing_layout.cpp)
