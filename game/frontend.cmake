# The front end and the HUD: sources go here, rows into frontend/functions.cpp.
