# The game's boot chain, main loop, per-frame step and game-mode set-up, with their seams.
target_sources(game_system PRIVATE boot/boot.cpp boot/frame.cpp boot/setup.cpp boot/services.cpp)
