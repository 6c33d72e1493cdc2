# Contact boxes (kind 17): the spawn through a loaded level and the contact answers.
velk_test(world_toppling SOURCES weapons/contact_boxes_test.cpp DEPS boot_test_fixture EXACT SANITIZE)
