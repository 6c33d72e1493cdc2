// Built with the exact flags, as translated code computes.
#include "tests/mods/translator/live_code_native.h"

#define LIVE_CODE_WIDE 1

namespace live_native {

#include "tests/mods/mips/live_code.c"
#include "tests/mods/mips/float_compare.c"

int weighted_bits(unsigned x, int weight) {
  if (x == 0) return 1000;
  int sum = 0;
  for (int position = 0; x != 0; ++position, x >>= 1) {
    if (x & 1) sum += position * weight;
  }
  return sum;
}

}  // namespace live_native
