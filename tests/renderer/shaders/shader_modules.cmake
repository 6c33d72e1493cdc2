# The embedded shader modules and the shader compiler's libraries.
find_package(SPIRV-Tools REQUIRED)
velk_test(shader_modules SOURCES ${CMAKE_CURRENT_LIST_DIR}/shader_modules_test.cpp DEPS vexel_shaders SPIRV-Tools-static)
velk_test(shader_compiler_libraries SOURCES ${CMAKE_CURRENT_LIST_DIR}/shader_compiler_libraries_test.cpp DEPS vexel_shaders)
