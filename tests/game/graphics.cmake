# The graphics core: frame set-up and display lists, the model draw queues and the morph models.
velk_test(game_displaylists SOURCES frame_test.cpp queues_test.cpp morph_test.cpp DEPS game test_support EXACT SANITIZE)
