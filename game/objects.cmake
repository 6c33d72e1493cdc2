# The world-object kinds, per-level lookups, progress codes and area messages: sources go here,
# rows into objects/functions.cpp.
