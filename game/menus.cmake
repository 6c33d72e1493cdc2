# The front end's first screens: the title screen set, the main menu with the match set-up record
# and its choice dispatcher, and the option screen.
target_sources(game_system PRIVATE frontend/title_screen.cpp frontend/main_menu.cpp frontend/option_screen.cpp)
