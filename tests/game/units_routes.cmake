# The routes of the computer units in a small box world behind the segment cast and the side-point
# service: the planner's search; the following of a route with its gate, shortcuts, detours and
# pursuit, and the probe entry, motion parameters and behaviour timer beside it.
add_library(units_route_fixture STATIC units/route_world.cpp)
target_link_libraries(units_route_fixture PUBLIC units_test_fixture)
velk_test(behaviour_route_planner SOURCES units/route_planner_test.cpp DEPS units_route_fixture EXACT SANITIZE)
velk_test(behaviour_route_following SOURCES units/route_following_test.cpp units/behaviour_upkeep_test.cpp
  DEPS units_route_fixture EXACT SANITIZE)
