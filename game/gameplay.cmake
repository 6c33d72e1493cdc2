# The gameplay spine: process manager, frame clock, draw pass and match rules, with stand-ins for
# services of game subsystems that are not in the tree yet.
target_sources(game_system PRIVATE gameplay/processes.cpp gameplay/clock.cpp
                                   gameplay/clock_hooks.cpp gameplay/rules.cpp
                                   gameplay/drawpass.cpp)
