# Model references by id (the level's three words, the id lookup, a unit's extra part) and the
# fixed shooters of level-item type 41 (process kind 33).
target_sources(game_system PRIVATE objects/model_refs.cpp)
