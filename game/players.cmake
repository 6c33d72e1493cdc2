# The players' cameras (pose, blend, obstacle pull-in, shake, the camera step and its control
# switches), the views' viewports and projections, and scoring with the players' HUD messages.
target_sources(game_system PRIVATE units/camera.cpp units/player_camera.cpp units/view_projection.cpp
  units/scoring.cpp)
