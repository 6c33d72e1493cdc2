# The way to the screen: the renderer's view of its SDL window, and the present queue with its
# "Vexel Present" thread, which draws each VI screen update into the swap chain.
find_package(SDL2 REQUIRED CONFIG)
velk_library(vexel_window SOURCES ${CMAKE_CURRENT_LIST_DIR}/application_window.cpp DEPS SDL2::SDL2 PUBLIC_DEPS rhi)
velk_library(vexel_present
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/present_queue.cpp
  PUBLIC_DEPS vexel_workload vexel_vi_output vexel_window vexel_inspector)
