velk_test(runtime_registration SOURCES registration_test.cpp DEPS test_support runtime mods xxhash)
velk_test(runtime_mod_access SOURCES mod_access_test.cpp DEPS test_support runtime mods)
