target_sources(vexel_display PRIVATE tmem_loads.cpp)
target_sources(vexel_display PRIVATE rdp_rectangles.cpp)
