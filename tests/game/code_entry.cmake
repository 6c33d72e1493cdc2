# Code entry on a synthetic keyboard window of the window fixture: the keyboard, the special
# words, the custom vehicle codes and the player set-up records, with the real caller: the main
# menu's dispatcher through the front end's frame step.
velk_test(frontend_codes SOURCES frontend/codes_test.cpp DEPS frontend_test_fixture SANITIZE)
