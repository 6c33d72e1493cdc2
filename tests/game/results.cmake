# The results pages, their handlers, counters and icon row, and the final ranking screen set on
# synthetic results windows at their game-data addresses.
velk_test(frontend_results SOURCES frontend/results_test.cpp DEPS frontend_test_fixture EXACT SANITIZE)
