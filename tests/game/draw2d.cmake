# Images, rectangles, the 2-D mode and text drawing, against stand-ins for the cartridge read,
# the game arena and the video features.
velk_test(game_2d SOURCES draw2d/images_test.cpp DEPS game_system test_support SANITIZE)
velk_test(game_text SOURCES draw2d/text_test.cpp DEPS game_system test_support SANITIZE)
