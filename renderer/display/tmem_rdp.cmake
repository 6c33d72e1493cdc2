target_sources(vexel_display PRIVATE tmem_loads.cpp)
