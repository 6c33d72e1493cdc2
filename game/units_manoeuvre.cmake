# The computer units' manoeuvre states, their per-frame control of motion and fire.
target_sources(game_system PRIVATE units/manoeuvre_states.cpp units/computer_control.cpp)
