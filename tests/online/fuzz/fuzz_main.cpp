// libFuzzer entry of one wire-codec target, chosen at build time by VELK_FUZZ_TARGET.
#include <cstdlib>

#include "tests/online/fuzz/targets.h"

#ifndef VELK_FUZZ_TARGET
#error "VELK_FUZZ_TARGET names the target"
#endif

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const wirefuzz::Target target = wirefuzz::find_target(VELK_FUZZ_TARGET);
  if (target == nullptr || !target(data, size)) std::abort();
  return 0;
}
