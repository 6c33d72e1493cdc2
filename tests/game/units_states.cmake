# The behaviour step of a computer unit on the shared behaviour fixture: the step through the real
# controller, the target and aim blocks, the tracking, the enemy choice, the no-progress detour and
# the aim update; the state machine's entries and steps.
velk_test(behaviour_states SOURCES units/targets_test.cpp units/states_test.cpp
  DEPS units_test_fixture EXACT SANITIZE)
