# Pop-up targets of level-item type 28 (process kind 27): spawn, sink and rise cycle, draw, hits
# and the pose their guns ask for.
target_sources(game_system PRIVATE objects/popup_targets.cpp)
