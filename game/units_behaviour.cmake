# The behaviour controller: unit type radii, the awareness scan, the controller process with its
# schedules and census, the route node pool and the routines the behaviour code shares.
target_sources(game_system PRIVATE units/behaviour_support.cpp units/awareness.cpp units/controller.cpp
  units/route_pool.cpp)
