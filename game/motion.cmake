# Motion bodies and the ground surfaces they settle on.
target_sources(game_system PRIVATE collision/motion.cpp collision/ground.cpp)
