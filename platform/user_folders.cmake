# The program's own file and the user's home and data folders.
target_sources(platform PRIVATE ${CMAKE_CURRENT_LIST_DIR}/user_folders.cpp)
