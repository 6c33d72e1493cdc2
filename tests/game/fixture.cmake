# The game test fixture with the contracts' routines: recorders, the handler table, the placers
# and the two-window comparison; the kit's block and matrix routines and returnOne under their
# landed callers; the split conversion, the checked divisions and the offline hook bodies.
velk_test(game_fixture SOURCES fixture_test.cpp audio/kit_test.cpp console_call_test.cpp
  DEPS game_test_support EXACT SANITIZE)
