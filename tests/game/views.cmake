# The views with their wedge tests and masks (also under the real drawGameFrame), the occlusion
# buffers (also with views rebuilt by the real updateViewCameras), and the per-view model queues on
# the real draw queues and FramePool (also flushed by the real drawGameFrame).
velk_test(game_views SOURCES scene/views_test.cpp DEPS game_test_support EXACT SANITIZE)
velk_test(game_occlusion SOURCES scene/occlusion_test.cpp DEPS game_test_support EXACT SANITIZE)
velk_test(game_model_queues SOURCES scene/model_queues_test.cpp DEPS game_test_support EXACT SANITIZE)
