# The computer units' manoeuvre states and per-frame control on the route tests' box world, with
# recorders at the move, the fire, the refire interval, the grid probe and the slide; the group
# changes and the computer players' orders on the shared behaviour fixture, and the group changes
# of units made by the real createUnit, and the behaviour of a player made by the real player set-up.
add_library(units_control_fixture STATIC units/control_world.cpp)
target_link_libraries(units_control_fixture PUBLIC units_route_fixture)
velk_test(behaviour_unit_control SOURCES units/unit_control_test.cpp units/manoeuvre_windows_test.cpp
  DEPS units_control_fixture EXACT SANITIZE)
velk_test(behaviour_orders SOURCES units/orders_test.cpp units/orders_callers_test.cpp DEPS units_control_fixture
  EXACT SANITIZE)
