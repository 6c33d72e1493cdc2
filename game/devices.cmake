# The game scheduler, the controller thread with pads and rumble, the Controller Pak front end
# and the sound front end.
target_sources(game_system PRIVATE devices/pads.cpp devices/pak.cpp devices/scheduler.cpp devices/sound.cpp
                               devices/bus_volume.cpp)
