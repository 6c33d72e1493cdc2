# The tools' colour and depth decoders and the file dialogs with their back end.
velk_test(tools_helpers SOURCES ${CMAKE_CURRENT_LIST_DIR}/helpers_test.cpp DEPS vexel_display)
