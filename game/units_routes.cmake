# The routes of the computer units: the planner's search round the boxes of the collision grid,
# the following of a planned route with its gate, shortcuts, detours and pursuit, and the per-unit
# upkeep beside them (route resets, the look-ahead probe entry, the motion parameters, the
# behaviour timer).
target_sources(game_system PRIVATE units/route_planner.cpp units/route_following.cpp units/behaviour_upkeep.cpp)
