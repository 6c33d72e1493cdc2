# A unit's drive: the movement against the grid with its contact resolver, the contact scan and
# the effects of its replies, the scripted step, the type actions and the tread scroll.
target_sources(game_system PRIVATE collision/movement.cpp units/unit_drive.cpp units/unit_actions.cpp)
# The update of process kind 4 and the unit step of one frame.
target_sources(game_system PRIVATE units/unit_step.cpp)
# The messages of process kind 4.
target_sources(game_system PRIVATE units/unit_messages.cpp)
