# The console kit: 64-bit helpers, C library routines, formatted output, matrix and trigonometric
# routines, and the Controller Pak and libultra remainders.
target_sources(game_system PRIVATE audio/kit/libc.cpp audio/kit/arith64.cpp audio/kit/print.cpp
  audio/kit/trig.cpp audio/kit/libultra.cpp)
