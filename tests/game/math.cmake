# The game's math library: bit-exact results against the game's steps, and a scan of the built
# code for fused multiply-adds.
velk_test(game_math SOURCES math_test.cpp DEPS game test_support EXACT SANITIZE)

# The math sources once more with the translated-code flags on an FMA-capable target, as a user's
# -march could give; built only for the scan below.
add_library(game_math_fma_probe OBJECT
  ${CMAKE_SOURCE_DIR}/game/system/math.cpp
  ${CMAKE_SOURCE_DIR}/game/system/sdk.cpp)
target_compile_options(game_math_fma_probe PRIVATE ${VELK_EXACT_FLAGS} -mfma -O2)
# Proof that the scan sees fused instructions: the same kind of code with contraction allowed.
add_library(game_math_fma_control OBJECT fma_control.cpp)
target_compile_options(game_math_fma_control PRIVATE -mfma -O2 -ffp-contract=fast)

add_test(NAME game_math_no_fma
  COMMAND sh ${CMAKE_CURRENT_SOURCE_DIR}/scan_no_fma.sh ${CMAKE_OBJDUMP}
    $<TARGET_FILE_DIR:game>
    "$<JOIN:$<TARGET_OBJECTS:game_math_fma_probe>,|>"
    "$<JOIN:$<TARGET_OBJECTS:game_math_fma_control>,|>")
set_tests_properties(game_math_no_fma PROPERTIES TIMEOUT 120)
