# The flame stream (process kind 35) with its segment pool, and the scorch marks it leaves (kind 63).
target_sources(game_system PRIVATE objects/flame_stream.cpp objects/scorch_marks.cpp)
