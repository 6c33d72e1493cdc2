# The console kit's 64-bit helpers, C library routines and formatted output.
target_sources(game_system PRIVATE audio/kit/libc.cpp audio/kit/arith64.cpp audio/kit/print.cpp)
