#pragma once
// Boots through start_runtime in a test. The runtime's state is process-wide and its exit flag
// never resets, so a boot scenario runs in a child process of its own (EXPECT_EXIT) and reports
// a failed check through its exit status: BOOT_CHECK prints the condition and ends the child
// with status 3. The scenario's app folder is removed before the child ends (it ends with _exit).
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <initializer_list>
#include <span>

#include "runtime/registration.h"
#include "runtime/startup.h"

namespace testsupport {

// Makes `folder` the runtime's app folder and the one removed when the scenario ends.
void use_boot_folder(const std::filesystem::path& folder);

// Registers `entry` for the synthetic image (its rom hash is the image's; names default to
// "VELKOR2" / "Velkor") and, when asked, stores the image in the app folder as
// <game id>.z64, where the runtime looks for it. False when registration fails.
bool register_boot_image(GameEntry entry, std::span<const uint8_t> image, bool store_image = true);

// The configuration a boot scenario starts the runtime with: the retry flags the program starts the
// game with (`quorl::kGameRetryFlags`). Without them a burst of messages larger than the game
// scheduler's queue (retraces that pile up while the game threads wait for the processor) loses what
// comes last, and a lost SP or DP completion leaves the scheduler waiting for a task that has ended.
quorl::RuntimeConfig boot_config();

// Calls the function at console address `vram` from a game thread: `regs` in a0.., the console
// stack pointer at `sp` with `stack` from sp + 0x10; answers v0.
uint64_t boot_call(uint8_t* rdram, uint32_t vram, std::initializer_list<uint32_t> regs, uint32_t sp,
                   std::initializer_list<uint32_t> stack = {});

// Removes the scenario's folder, flushes both streams and ends the process with `status`.
[[noreturn]] void end_boot_scenario(int status);

}  // namespace testsupport

#define BOOT_CHECK(cond)                                                     \
  do {                                                                       \
    if (!(cond)) {                                                           \
      std::fprintf(stderr, "check failed: %s (line %d)\n", #cond, __LINE__); \
      testsupport::end_boot_scenario(3);                                     \
    }                                                                        \
  } while (0)
