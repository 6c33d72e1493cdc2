# dltrace: runs a display list or raw RDP list from a file of console memory through the
# display-list interpreter and prints the commands and the frame records they produced.
add_executable(dltrace ${CMAKE_CURRENT_LIST_DIR}/dltrace/main.cpp)
target_link_libraries(dltrace PRIVATE vexel_display)
