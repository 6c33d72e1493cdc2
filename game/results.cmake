# The results pages with their time texts and handlers, the final ranking screen set, and the
# results windows' counters and icon row.
target_sources(game_system PRIVATE frontend/results_pages.cpp frontend/results_counters.cpp)
