# Toppling level objects (kind 15) and contact boxes (kind 17): message tables, falls with and
# without obstacles, the slot and grid at the end, texture frames, draws, and through the real
# loader, process passes and grid broadcast.
velk_test(world_toppling SOURCES weapons/toppling_test.cpp weapons/contact_boxes_test.cpp DEPS boot_test_fixture EXACT
          SANITIZE)
