# A unit's drive for one frame on a level with the real collision grid: the movement with its
# push-outs, chain fronts and contact message, the contact scan and the effects of the replies,
# the scripted step; and the type actions with the tread scroll, on synthetic constants.
velk_test(game_unit_drive SOURCES units/unit_drive_test.cpp DEPS game_test_support EXACT SANITIZE)
velk_test(game_unit_actions SOURCES units/unit_actions_test.cpp DEPS game_test_support EXACT SANITIZE)
# The unit step of one frame through the process pass, with a scripted PadState, recording turret
# hooks and fakes for the behaviour controller, the aim point and the HUD; the skirmish also with
# the real behaviour controller on the control tests' constants.
velk_test(game_unit_step SOURCES units/unit_step_test.cpp DEPS units_control_fixture EXACT SANITIZE)
# The unit's messages with fixture units and players, sender processes of several kinds and
# recorders for the hit, the conversion's effects and the behaviour hold.
velk_test(game_unit_messages SOURCES units/unit_messages_test.cpp DEPS game_test_support EXACT SANITIZE)
# The unit step's speed against the budget of a 30 Hz frame (not a test):
# build-*/tests/game/bench_unit_step.
find_package(benchmark QUIET)
if(benchmark_FOUND)
  add_executable(bench_unit_step units/unit_step_bench.cpp)
  target_link_libraries(bench_unit_step PRIVATE units_control_fixture benchmark::benchmark)
endif()
