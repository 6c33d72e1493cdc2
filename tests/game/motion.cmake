# Motion bodies, and the ground surfaces with the corner settling, on synthetic constants (the
# ground on fixture levels with the real grid and queries).
velk_test(game_motion SOURCES collision/motion_test.cpp DEPS game_test_support EXACT SANITIZE)
velk_test(game_ground SOURCES collision/ground_test.cpp DEPS game_test_support EXACT SANITIZE)
