# Two-stage buildings (kind 12) on the real process passes, handlers and area messages, with
# recorders at the grid, the sound, the effects and the model queues; a synthetic level's type-3
# and type-31 items through the real loader per game mode.
velk_test(world_buildings12 SOURCES weapons/two_stage_buildings_test.cpp DEPS game_test_support EXACT SANITIZE)
