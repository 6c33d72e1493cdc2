# Timed model effects (process kinds 53, 55 and 23) and the light and flash effects (kinds 54, 45
# and 46).
target_sources(game_system PRIVATE weapons/timed_effects.cpp weapons/light_effects.cpp)
