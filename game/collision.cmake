# The collision grid, the grid shape tests and queries, and the motion of bodies: sources go here,
# rows into collision/functions.cpp.
