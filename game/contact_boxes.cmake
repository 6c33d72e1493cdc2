# Contact boxes (kind 17): spawn from level-item type 8 and the contact answers.
target_sources(game_system PRIVATE weapons/contact_boxes.cpp)
