# The event-script machine (decoder, slots, loader, per-frame run) and its camera, light, unit and
# armed-object command handlers, and those of the world objects and script markers.
target_sources(game_system PRIVATE scene/event_scripts.cpp scene/script_commands.cpp scene/script_objects.cpp)
