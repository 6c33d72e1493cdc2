# Model references by id, a unit's extra part and the fixed shooters (kind 33) on the real process
# passes, generator and math library, with recorders for the queue, the hit window and the shot; a
# level's shooter through the real loader, ended by the end-of-match message to every process.
velk_test(world_shooters SOURCES objects/model_refs_test.cpp DEPS game_test_support EXACT SANITIZE)
