# Flickering objects (kind 30) and placed models (kind 31): random picks in seen frames, contacts,
# the placed model's draw and end, and through the real loader and process passes. Subdivided
# curves (kind 18): point rules, passes, count bounds, update and draw.
velk_test(world_curves_flicker SOURCES objects/placed_models_test.cpp weapons/curves_test.cpp DEPS game_test_support EXACT SANITIZE)
