/*
 * Stops the program with a named message when an unsupported library internal is called, and holds
 * the two small bodies that the host's function table uses, the empty routine and the
 * status-register read.
 */
#include "game/host/internals.h"

#include <cstdio>
#include <cstdlib>

namespace game {

void report_unsupported_internal(const char* name) {
  std::fprintf(stderr, "Unsupported translated libultra internal reached: %s\n", name);
  // abort need not flush open streams, so the message is pushed out first.
  std::fflush(stderr);
  std::abort();
}

void shared_noop(uint8_t*, quorl_context*) {}

void read_status_register(uint8_t*, quorl_context* ctx) {
  ctx->gpr[quorl::r_v0] = cop0_status_read(ctx);
}

}  // namespace game

// The stringised parameter makes each stub report the very name it defines.
#define VELK_UNSUPPORTED_INTERNAL(name) \
  void name(uint8_t*, quorl_context*) { game::report_unsupported_internal(#name); }

VELK_UNSUPPORTED_INTERNAL(__osCheckPackId_quorl)
VELK_UNSUPPORTED_INTERNAL(__osContAddressCrc_quorl)
VELK_UNSUPPORTED_INTERNAL(__osContRamRead_quorl)
VELK_UNSUPPORTED_INTERNAL(__osContRamWrite_quorl)
VELK_UNSUPPORTED_INTERNAL(__osDequeueThread_quorl)
VELK_UNSUPPORTED_INTERNAL(__osDispatchThread_quorl)
VELK_UNSUPPORTED_INTERNAL(__osPfsRWInode_quorl)
VELK_UNSUPPORTED_INTERNAL(__osPfsSelectBank_quorl)
VELK_UNSUPPORTED_INTERNAL(__osRepairPackId_quorl)
VELK_UNSUPPORTED_INTERNAL(__osSiCreateAccessQueue_quorl)
