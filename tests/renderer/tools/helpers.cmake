# The tools' colour and depth decoders and the file dialogs with their back end.
velk_test(tools_helpers SOURCES ${CMAKE_CURRENT_LIST_DIR}/helpers_test.cpp DEPS vexel_display)
# The Linux dialog back end against stub zenity and kdialog programs.
velk_test(file_dialog_linux SOURCES ${CMAKE_CURRENT_LIST_DIR}/file_dialog_linux_test.cpp DEPS vexel_display test_support)
