# The display-list trace tool on fixture images against the committed golden traces.
velk_test(display_trace SANITIZE SOURCES trace_test.cpp DEPS test_support
  DEFINES DLTRACE_PATH="$<TARGET_FILE:dltrace>"
                                                 DLTRACE_GOLDEN_DIR="${CMAKE_CURRENT_SOURCE_DIR}/golden"
  DEPENDS dltrace)
