# The in-game HUD: the radar and view markers, the player HUD windows with their words and
# messages, the unit choice windows, the pause screen and the briefing windows.
target_sources(game_system PRIVATE frontend/hud_radar.cpp frontend/hud_words.cpp frontend/hud_pause.cpp)
