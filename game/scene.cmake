# The game arena, scene lights, views and visibility, the per-view model queues, level set-up and
# packages, the world draw pass and the event scripts: sources go here, rows into
# scene/functions.cpp.
