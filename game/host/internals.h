#pragma once
// Console-library internals the runtime does not emulate, and the game routines whose slots run
// host code instead of their translation. Reaching one of the internals stops the program with
// its name, so an unsupported path never runs silently.
#include "runtime/quorl.h"

namespace game {

// "Unsupported translated libultra internal reached: <name>" on the error stream, then abort.
[[noreturn]] void report_unsupported_internal(const char* name);

// The empty routine of every slot that runs no code.
void shared_noop(uint8_t* rdram, quorl_context* ctx);
// The slot of 0x80105DA0: v0 = the context's copy of the status register.
void read_status_register(uint8_t* rdram, quorl_context* ctx);

}  // namespace game

void __osCheckPackId_quorl(uint8_t* rdram, quorl_context* ctx);
void __osContAddressCrc_quorl(uint8_t* rdram, quorl_context* ctx);
void __osContRamRead_quorl(uint8_t* rdram, quorl_context* ctx);
void __osContRamWrite_quorl(uint8_t* rdram, quorl_context* ctx);
void __osDequeueThread_quorl(uint8_t* rdram, quorl_context* ctx);
void __osDispatchThread_quorl(uint8_t* rdram, quorl_context* ctx);
void __osPfsRWInode_quorl(uint8_t* rdram, quorl_context* ctx);
void __osPfsSelectBank_quorl(uint8_t* rdram, quorl_context* ctx);
void __osRepairPackId_quorl(uint8_t* rdram, quorl_context* ctx);
void __osSiCreateAccessQueue_quorl(uint8_t* rdram, quorl_context* ctx);
