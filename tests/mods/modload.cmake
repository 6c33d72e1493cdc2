velk_test(mod_load
  SOURCES loading_test.cpp
  DEPS mods test_support mod_allocation_probe
  SANITIZE)

velk_test(mod_bps
  SOURCES bps_test.cpp
  DEPS mods
  SANITIZE)
