# Kind-28 objects: damage, messages and the draw, with recorders for the burst, effect, notices and
# model queues and the real area messages; the spawn, probes, driving, owner counts and match
# score over many update passes with a scripted grid overlap, through the real loader, process
# set-up and frame step.
velk_test(world_kind28_damage SOURCES objects/kind28_damage_test.cpp DEPS game_test_support EXACT SANITIZE)
velk_test(world_kind28_motion SOURCES objects/kind28_motion_test.cpp DEPS boot_test_fixture EXACT SANITIZE)
