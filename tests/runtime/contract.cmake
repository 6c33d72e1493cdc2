# The floating-point probe is built with exactly the translated-code flags plus -mfma, so that the
# compiler could fuse a*b + c if one of the flags were missing.
add_library(fp_probe OBJECT fp_probe.cpp)
target_compile_options(fp_probe PRIVATE ${VELK_EXACT_FLAGS} -mfma -O2)

velk_test(runtime_contract
  SOURCES contract_test.cpp sections_test.cpp $<TARGET_OBJECTS:fp_probe>
  DEPS test_support runtime)
