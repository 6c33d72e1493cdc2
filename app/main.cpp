// Program entry of Velkor PC.
#include <cstdio>

#include "game/functions.h"

int main(int argc, char** argv) {
  game::register_game_code();
  if (argc < 2) {
    std::printf("Velkor PC\nusage: velkor [--play] ROM.z64\n");
    return 0;
  }
  std::fprintf(stderr, "Velkor PC: playing is not available in this build yet (%s)\n", argv[1]);
  return 0;
}
