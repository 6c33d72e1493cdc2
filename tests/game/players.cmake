# The players' views and projections with a recording perspectiveMatrixF (also under the real frame
# clock), and the player cameras and scoring with targets answering the pose request and recording
# HUD, look-at and cast fakes (also under the real gameplay frame step).
velk_test(game_players_view SOURCES units/player_view_test.cpp DEPS game_test_support EXACT SANITIZE)
velk_test(game_camera_scoring SOURCES units/camera_test.cpp units/scoring_test.cpp DEPS game_test_support EXACT SANITIZE)
