# The event-script machine (decoder, slots, loader, per-frame run) and its camera, light, unit and
# armed-object command handlers.
target_sources(game_system PRIVATE scene/event_scripts.cpp scene/script_commands.cpp)
