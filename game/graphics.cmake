# Frame set-up and display lists, the model draw queues and the vertex-morph models.
target_sources(game_system PRIVATE graphics/frame.cpp graphics/frame_hooks.cpp
  graphics/queues.cpp graphics/morph.cpp)
