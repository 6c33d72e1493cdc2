# The gameplay spine: process manager, frame clock, draw pass and match rules, each against
# recording fakes of its callees.
velk_test(game_processes SOURCES gameplay/processes_test.cpp DEPS game_test_support SANITIZE)
velk_test(game_clock SOURCES gameplay/clock_test.cpp DEPS game_test_support SANITIZE)
velk_test(game_rules SOURCES gameplay/rules_test.cpp DEPS game_test_support SANITIZE)
velk_test(game_drawpass SOURCES gameplay/drawpass_test.cpp DEPS game_test_support SANITIZE)
