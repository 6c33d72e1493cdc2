#include "platform/process.h"

#include <unistd.h>

#include <cstdio>
#include <iostream>

namespace platform {

void quick_exit(int status) {
  std::cout.flush();
  std::cerr.flush();
  std::fflush(stdout);
  std::fflush(stderr);
  _exit(status);
}

}  // namespace platform
