# The views with their visibility tests and masks, the occlusion buffers, and the per-view model
# queues.
target_sources(game_system PRIVATE scene/views.cpp scene/occlusion.cpp scene/model_queues.cpp)
