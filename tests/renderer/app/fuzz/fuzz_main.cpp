// libFuzzer entry of one texture-pack reader target, chosen at build time by VELK_FUZZ_TARGET.
#include <cstdlib>

#include "tests/renderer/app/fuzz/targets.h"

#ifndef VELK_FUZZ_TARGET
#error "VELK_FUZZ_TARGET names the target"
#endif

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    static const packfuzz::Target target = packfuzz::findTarget(VELK_FUZZ_TARGET);
    if (target == nullptr || !target(data, size)) std::abort();
    return 0;
}
