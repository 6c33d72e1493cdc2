# The Controller Pak screens on the runtime's emulated pak, with the pak windows at their
# game-data addresses and the real callers.
velk_test(frontend_pak SOURCES frontend/pak_test.cpp devices_support.cpp DEPS frontend_test_fixture SANITIZE)
