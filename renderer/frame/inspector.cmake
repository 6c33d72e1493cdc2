# The inspector host: Dear ImGui (Debian's package) with its SDL2 and Vulkan back ends, whose
# sources the package ships among its examples and which are compiled here: the Vulkan one with
# its functions looked up through the instance, as every Vulkan call of the renderer is.
find_package(SDL2 REQUIRED CONFIG)
set(VELK_IMGUI_BACKENDS /usr/share/doc/libimgui-dev/examples/backends)
find_file(VELK_IMGUI_SDL_BACKEND imgui_impl_sdl.cpp PATHS ${VELK_IMGUI_BACKENDS} REQUIRED NO_DEFAULT_PATH)
find_file(VELK_IMGUI_VULKAN_BACKEND imgui_impl_vulkan.cpp PATHS ${VELK_IMGUI_BACKENDS} REQUIRED NO_DEFAULT_PATH)
find_package(PkgConfig REQUIRED)
pkg_check_modules(VELK_IMGUI REQUIRED IMPORTED_TARGET imgui)
velk_library(vexel_imgui SOURCES ${VELK_IMGUI_SDL_BACKEND} ${VELK_IMGUI_VULKAN_BACKEND}
  PUBLIC_DEPS PkgConfig::VELK_IMGUI SDL2::SDL2)
target_include_directories(vexel_imgui SYSTEM PUBLIC /usr/include/imgui/backends)
target_compile_definitions(vexel_imgui PUBLIC IMGUI_IMPL_VULKAN_NO_PROTOTYPES)
# Third-party sources: built without our warning set.
set_source_files_properties(${VELK_IMGUI_SDL_BACKEND} ${VELK_IMGUI_VULKAN_BACKEND} PROPERTIES COMPILE_OPTIONS "-w")

velk_library(vexel_inspector SOURCES ${CMAKE_CURRENT_LIST_DIR}/inspector.cpp DEPS vexel_gizmo platform
  PUBLIC_DEPS vexel_imgui vexel_display rhi_vulkan)
