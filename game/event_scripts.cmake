# The event-script machine (decoder, slots, loader, per-frame run) and its camera, light, unit and
# armed-object command handlers, those of the world objects and script markers, and the overlay of
# text boxes, pictures and rectangles.
target_sources(game_system PRIVATE scene/event_scripts.cpp scene/script_commands.cpp scene/script_objects.cpp
               scene/script_overlay.cpp)
