# The arena choice: the two map windows with the marker over the match kind's arena list, the page
# swap between them and the match start.
target_sources(game_system PRIVATE frontend/arena_choice.cpp)
