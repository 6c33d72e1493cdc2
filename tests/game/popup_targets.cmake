# Pop-up targets (kind 27) on the real process passes, generator and math library with recorders
# at the grid, the score and the model queue; a synthetic level's targets through the real loader,
# with the real kind-16 gun in a battle mode.
velk_test(world_popup_targets SOURCES objects/popup_targets_test.cpp DEPS game_test_support EXACT SANITIZE)
