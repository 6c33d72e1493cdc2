# The command tables and handlers of the 2-D microcodes (S2DEX, S2DEX2).
velk_test(display_s2dex SANITIZE SOURCES s2dex_test.cpp DEPS vexel_display test_support xxhash)
