# The render hardware interface: format codes, records and the abstract classes every back end
# implements, with the shared format sizes, text conversion and message reporting.
velk_library(rhi SOURCES
  ${CMAKE_CURRENT_LIST_DIR}/render_format.cpp
  ${CMAKE_CURRENT_LIST_DIR}/render_report.cpp
  ${CMAKE_CURRENT_LIST_DIR}/text_conversion.cpp
  ${CMAKE_CURRENT_LIST_DIR}/range_allocator.cpp)
