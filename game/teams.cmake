# The team set-up with the team colours, and the vehicle choice: the panels of the seats between
# the main menu and the arena choice.
target_sources(game_system PRIVATE frontend/team_setup.cpp frontend/vehicle_choice.cpp)
