# Images, rectangles, the 2-D mode and text drawing.
target_sources(game_system PRIVATE draw2d/images.cpp draw2d/text.cpp)
