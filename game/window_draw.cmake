# Window drawing (the element renderer and its painters) and the front end's and the HUD's frame
# steps with the window clock.
target_sources(game_system PRIVATE frontend/window_draw.cpp frontend/frame_step.cpp)
