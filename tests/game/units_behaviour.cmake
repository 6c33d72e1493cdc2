# The behaviour controller on the shared fixture of its tests (placed units, iterators over the
# owners' lists, a scripted segment cast): the unit type radii and the pair table under the real
# mode set-up, the octagonal distance and the awareness scan; the controller process under the
# real mode set-up and process pass, its schedules and census, and the route node pool.
add_library(units_test_fixture STATIC units/behaviour_world.cpp)
target_link_libraries(units_test_fixture PUBLIC game_test_support)
velk_test(behaviour_awareness SOURCES units/awareness_test.cpp DEPS units_test_fixture boot_test_fixture EXACT SANITIZE)
velk_test(behaviour_controller SOURCES units/controller_test.cpp units/route_pool_test.cpp
  DEPS units_test_fixture boot_test_fixture EXACT SANITIZE)
