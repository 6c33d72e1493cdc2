# The records a draw call is drawn with, which the display-list side fills and the raster
# programs read (display_records.h), and the fixed-point rectangles of the RDP commands.
velk_library(render_records
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/fixed_rect.cpp
  PUBLIC_DEPS runtime)
