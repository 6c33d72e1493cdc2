# Units, the behaviour controller, cameras, views and players.
target_sources(game_system PRIVATE units/return_one.cpp units/behaviour_slots.cpp)
