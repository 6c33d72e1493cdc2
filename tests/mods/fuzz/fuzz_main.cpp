// libFuzzer entry of one mod file reader target, chosen at build time by VELK_FUZZ_TARGET.
#include <cstdio>
#include <cstdlib>

#include "tests/mods/fuzz/targets.h"

#ifndef VELK_FUZZ_TARGET
#error "VELK_FUZZ_TARGET names the target"
#endif

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    // The readers' refusal lines would only slow the run down.
    static const modfuzz::Target target = [] {
        if (std::freopen("/dev/null", "w", stdout) == nullptr) std::abort();
        return modfuzz::findTarget(VELK_FUZZ_TARGET);
    }();
    if (target == nullptr || !target(data, size)) std::abort();
    return 0;
}
