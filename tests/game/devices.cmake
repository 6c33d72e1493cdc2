# The game scheduler, the controller thread, the Controller Pak and sound front ends.
set(_velk_devices_support devices_support.cpp)
velk_test(game_pads SOURCES pads_test.cpp ${_velk_devices_support} DEPS game_system test_support SANITIZE)
velk_test(game_pak SOURCES pak_test.cpp ${_velk_devices_support} DEPS game_system test_support SANITIZE)
velk_test(game_scheduler SOURCES scheduler_test.cpp scheduler_runtime_test.cpp ${_velk_devices_support}
  DEPS game_system test_support xxhash SANITIZE)
velk_test(game_sound SOURCES sound_test.cpp ${_velk_devices_support} DEPS game_system test_support EXACT SANITIZE)
