# The flame stream and its scorch marks on the real process passes, generator, math library,
# effect spawner, frame pool and model queue, with a scripted grid cast, receivers, a cartridge
# image for the flame images and recorders for the view masks and the stretched quad matrix.
velk_test(world_flame_stream SOURCES objects/flame_stream_test.cpp objects/scorch_marks_test.cpp
          DEPS game_test_support EXACT SANITIZE)
