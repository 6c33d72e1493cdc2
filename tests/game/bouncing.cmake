# The bouncing projectile and the growing blast: multi-frame runs of each type through the update
# and draw passes with a scripted segment cast and recording effect, sound, area-message,
# broadcast and camera-shake fakes; the real mine of type 2 and the real area message's refusal.
velk_test(world_bouncing SOURCES objects/bouncing_test.cpp DEPS game_test_support EXACT SANITIZE)
