# The gameplay spine: process manager, frame clock, draw pass and match rules, each against
# recording fakes of its callees.
add_library(gameplay_test_fixture STATIC gameplay/fixture.cpp)
target_link_libraries(gameplay_test_fixture PUBLIC game test_support GTest::gtest)
velk_test(game_processes SOURCES gameplay/processes_test.cpp DEPS gameplay_test_fixture SANITIZE)
velk_test(game_clock SOURCES gameplay/clock_test.cpp DEPS gameplay_test_fixture SANITIZE)
velk_test(game_rules SOURCES gameplay/rules_test.cpp DEPS gameplay_test_fixture SANITIZE)
velk_test(game_drawpass SOURCES gameplay/drawpass_test.cpp DEPS gameplay_test_fixture SANITIZE)
