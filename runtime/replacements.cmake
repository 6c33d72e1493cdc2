# The console library routines the runtime replaces (wrappers computing as the console does, each
# entry fit for a mod's jump), and the runtime's start-up and game start.
target_sources(runtime PRIVATE replacements.cpp)
set_source_files_properties(replacements.cpp PROPERTIES COMPILE_OPTIONS "${VELK_EXACT_FLAGS};${VELK_PATCHABLE_FLAGS}")
target_sources(runtime PRIVATE startup.cpp)
