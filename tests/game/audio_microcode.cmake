# The audio microcode's vector unit, DMEM transfers and DMA against hand-computed results and the
# per-lane reference model; the command loop and the data-movement and mixing commands run as
# audio tasks through the runtime's task runner.
velk_test(audio_vector_unit SOURCES audio/vector_unit_test.cpp DEPS game_system test_support EXACT SANITIZE)
velk_test(audio_ucode_commands SOURCES audio/ucode_commands_test.cpp DEPS game_system test_support EXACT SANITIZE)
velk_test(audio_ucode_dsp SOURCES audio/ucode_dsp_test.cpp DEPS game_system test_support EXACT SANITIZE)
# The microcode's time per audio frame (not a test): build-*/tests/game/bench_audio_microcode.
find_package(benchmark QUIET)
if(benchmark_FOUND)
  add_executable(bench_audio_microcode audio/microcode_bench.cpp)
  target_link_libraries(bench_audio_microcode PRIVATE game_system test_support benchmark::benchmark)
endif()
