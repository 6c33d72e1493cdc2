# The behaviour step of a computer unit: its target and aim blocks, the enemy choice and the aim
# update, and the behaviour state machine with the steps of the combat and objective states.
target_sources(game_system PRIVATE units/behaviour_targets.cpp units/behaviour_states.cpp)
