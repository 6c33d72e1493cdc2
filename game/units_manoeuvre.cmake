# The computer units' manoeuvre states, their per-frame control of motion and fire, the behaviour
# side of their group changes and the computer players' orders and roles.
target_sources(game_system PRIVATE units/manoeuvre_states.cpp units/computer_control.cpp units/player_orders.cpp)
