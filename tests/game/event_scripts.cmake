# The event-script machine over assembled blocks on a synthetic cartridge (decoder, starts, loop,
# per-frame run, stop, select, load and the script camera view, also under the landed frame step,
# mode set-up and draw pass), and the command handlers of the camera, lights, units and armed
# objects run by the machine.
velk_test(game_scripts SOURCES scene/scripts_test.cpp DEPS boot_test_fixture SANITIZE)
velk_test(game_script_commands SOURCES scene/script_commands_test.cpp DEPS game_test_support EXACT SANITIZE)
# The handlers of the world objects and script markers with fixture processes of kinds 1, 28 and 31,
# and the marker, search and saved-position services.
velk_test(game_script_objects SOURCES scene/script_objects_test.cpp DEPS game_test_support SANITIZE)
# The overlay of text boxes, typed texts, pictures and rectangles with recording 2-D routines: the
# box set-up and look-ahead loads, the draw list, the animation and the overlay list in its buffers.
velk_test(game_script_overlay SOURCES scene/script_overlay_test.cpp DEPS game_test_support SANITIZE)
