/* An extra native library of a mod's manifest: exports "twice" (v0 = 2 * a0), not "fn". */
#include <stdint.h>

int32_t quorl_api_version = 1;

void twice(uint8_t* rdram, uint64_t* ctx) {
  (void)rdram;
  ctx[2] = ctx[4] * 2;
}
