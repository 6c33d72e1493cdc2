/*
 * Lets console code that calls its system library at fixed addresses run host code instead. The
 * table near the end pairs each such address with a body, and replacement_slots gives that table
 * out. A body decodes its arguments from the emulated registers and stack, calls the host service
 * that does the work, and puts any result back in v0, or in v0 and v1 for 64 bits. The bodies
 * defined here keep no state of their own, so what lasts between calls lives in the services or in
 * console memory.
 */
#include "runtime/replacements.h"

#include <array>

#include "runtime/audio.h"
#include "runtime/clock.h"
#include "runtime/controller_pak.h"
#include "runtime/controllers.h"
#include "runtime/messages.h"
#include "runtime/pi.h"
#include "runtime/services.h"
#include "runtime/threads.h"
#include "runtime/timers.h"
#include "runtime/video.h"

namespace tessim {
namespace {

using quorl::arg_u32;
using quorl::r_a0;
using quorl::r_a1;
using quorl::r_a2;
using quorl::r_a3;
using quorl::r_sp;
using quorl::r_v0;
using quorl::r_v1;

uint32_t a0(const quorl_context* c) { return arg_u32(c, r_a0); }
uint32_t a1(const quorl_context* c) { return arg_u32(c, r_a1); }
uint32_t a2(const quorl_context* c) { return arg_u32(c, r_a2); }
uint32_t a3(const quorl_context* c) { return arg_u32(c, r_a3); }
// Stack argument n (0 = sp + 0x10).
uint32_t stack_word(const uint8_t* rdram, const quorl_context* c, int n) {
  // The first four argument words travel in a0 to a3 and own the 16 bytes at sp, so the fifth word
  // is at sp + 0x10 and n = 3 reads sp + 0x1C. The sum is made in 32 bits and then sign-extended,
  // the form console addresses take in 64-bit registers.
  return quorl::read_u32(rdram, quorl::sign_extend32(arg_u32(c, r_sp) + 0x10 + 4 * n));
}
// The high word must be widened before the shift, because shifting a 32-bit value by 32 is
// undefined. High 1 and low 2 give 0x100000002.
uint64_t pair(uint32_t high, uint32_t low) { return (uint64_t{high} << 32) | low; }
// Sign-extends as the processor does for 32-bit results: -1 fills all 64 bits of v0, so 64-bit
// compares and branches in console code see a negative number.
void set_s32(quorl_context* c, int32_t v) { c->gpr[r_v0] = quorl::sign_extend32(static_cast<uint32_t>(v)); }
// Clears the upper half of v0 instead: 0x80000000 stays 0x0000000080000000, where set_s32 would
// give 0xFFFFFFFF80000000. The two are not interchangeable for values with bit 31 set.
void set_z32(quorl_context* c, uint32_t v) { c->gpr[r_v0] = v; }
// A 64-bit result is split with the high word in v0 and the low word in v1, each sign-extended by
// itself. 0x0000000180000000 becomes v0 = 1 and v1 = 0xFFFFFFFF80000000.
void set_u64(quorl_context* c, uint64_t v) {
  c->gpr[r_v0] = quorl::sign_extend32(static_cast<uint32_t>(v >> 32));
  c->gpr[r_v1] = quorl::sign_extend32(static_cast<uint32_t>(v));
}

// ---- audio interface
void osAiGetLength_quorl(uint8_t*, quorl_context* c) { set_z32(c, get_audio_remaining()); }
void osAiSetFrequency_quorl(uint8_t*, quorl_context* c) {
  // The answer is the requested rate itself, not one reported back by the audio service. Writing
  // v0 leaves a0 intact for the call that follows.
  set_z32(c, a0(c));
  set_audio_frequency(a0(c));
}
void osAiSetNextBuffer_quorl(uint8_t* rdram, quorl_context* c) {
  queue_audio_buffer(rdram, a0(c), a1(c));
  set_z32(c, 0);
}

// ---- controllers and rumble
void osContStartQuery_quorl(uint8_t*, quorl_context* c) { set_s32(c, start_controller_query()); }
void osContGetQuery_quorl(uint8_t* rdram, quorl_context* c) { get_controller_query(rdram, a0(c)); }
void osContStartReadData_quorl(uint8_t*, quorl_context* c) { set_s32(c, start_controller_read()); }
void osContGetReadData_quorl(uint8_t* rdram, quorl_context* c) {
  // The body writes the record of every answering port and leaves the others as they were.
  get_controller_read_data(rdram, a0(c));
}
void osContInit_quorl(uint8_t* rdram, quorl_context* c) {
  // Only a1 and a2, the two places for results, are passed on; a0 is not read.
  set_s32(c, init_controllers(rdram, a1(c), a2(c)));
}
void osMotorStop_quorl(uint8_t* rdram, quorl_context* c) { set_s32(c, stop_rumble(rdram, a0(c))); }
void osMotorStart_quorl(uint8_t* rdram, quorl_context* c) { set_s32(c, start_rumble(rdram, a0(c))); }
void osMotorInit_quorl(uint8_t* rdram, quorl_context* c) {
  set_s32(c, init_rumble(rdram, a0(c), a1(c), static_cast<int32_t>(a2(c))));
}

// ---- Controller Pak file system
void osPfsAllocateFile_quorl(uint8_t* rdram, quorl_context* c) {
  // Seven arguments: four in registers, then stack words 0 to 2.
  set_s32(c, quorl::pfs_allocate_file(rdram, a0(c), a1(c), a2(c), a3(c), stack_word(rdram, c, 0),
                               static_cast<int32_t>(stack_word(rdram, c, 1)), stack_word(rdram, c, 2)));
}
void osPfsDeleteFile_quorl(uint8_t* rdram, quorl_context* c) {
  set_s32(c, quorl::pfs_delete_file(rdram, a0(c), a1(c), a2(c), a3(c), stack_word(rdram, c, 0)));
}
void osPfsFileState_quorl(uint8_t* rdram, quorl_context* c) {
  set_s32(c, quorl::pfs_file_state(rdram, a0(c), static_cast<int32_t>(a1(c)), a2(c)));
}
void osPfsFreeBlocks_quorl(uint8_t* rdram, quorl_context* c) {
  set_s32(c, quorl::pfs_free_blocks(rdram, a0(c), a1(c)));
}
void osPfsInit_quorl(uint8_t* rdram, quorl_context* c) {
  set_s32(c, quorl::pfs_init(rdram, a0(c), a1(c), static_cast<int32_t>(a2(c))));
}
void osPfsReadWriteFile_quorl(uint8_t* rdram, quorl_context* c) {
  // The third argument is a single byte, so the upper bits of its register are dropped before the
  // call.
  set_s32(c, quorl::pfs_read_write_file(rdram, a0(c), static_cast<int32_t>(a1(c)), a2(c) & 0xFF,
                                 static_cast<int32_t>(a3(c)),
                                 static_cast<int32_t>(stack_word(rdram, c, 0)), stack_word(rdram, c, 1)));
}
void osPfsFindFile_quorl(uint8_t* rdram, quorl_context* c) {
  set_s32(c, quorl::pfs_find_file(rdram, a0(c), a1(c), a2(c), a3(c), stack_word(rdram, c, 0),
                           stack_word(rdram, c, 1)));
}

// ---- threads, messages, events and timers
void osCreateMesgQueue_quorl(uint8_t* rdram, quorl_context* c) {
  create_message_queue(rdram, a0(c), a1(c), static_cast<int32_t>(a2(c)));
}
void osCreateThread_quorl(uint8_t* rdram, quorl_context* c) {
  // The fifth and sixth arguments come from the caller's stack, so sp must still be the caller's
  // when this runs. v0 is left as it was.
  spawn_game_thread(rdram, a0(c), a1(c), a2(c), a3(c), stack_word(rdram, c, 0), stack_word(rdram, c, 1));
}
void osGetTime_quorl(uint8_t*, quorl_context* c) { set_u64(c, get_time()); }
void osGetCount_quorl(uint8_t*, quorl_context* c) { set_z32(c, get_count()); }
void osJamMesg_quorl(uint8_t* rdram, quorl_context* c) {
  set_s32(c, jam_message(rdram, a0(c), a1(c), a2(c)));
}
void osGetThreadPri_quorl(uint8_t* rdram, quorl_context* c) {
  set_s32(c, read_thread_priority(rdram, a0(c)));
}
void osRecvMesg_quorl(uint8_t* rdram, quorl_context* c) {
  set_s32(c, receive_message(rdram, a0(c), a1(c), a2(c)));
}
void osSendMesg_quorl(uint8_t* rdram, quorl_context* c) {
  set_s32(c, send_message(rdram, a0(c), a1(c), a2(c)));
}
void osSetEventMesg_quorl(uint8_t*, quorl_context* c) { set_event_message(a0(c), a1(c), a2(c)); }
void osSetThreadPri_quorl(uint8_t* rdram, quorl_context* c) {
  change_thread_priority(rdram, a0(c), static_cast<int32_t>(a1(c)));
}
void osSetTimer_quorl(uint8_t* rdram, quorl_context* c) {
  // A 64-bit argument starts at an even register, so after the timer in a0 the countdown takes a2
  // and a3, and a1 is only padding that must not be read. The interval then fills stack words 0
  // and 1, which leaves the queue and the message in words 2 and 3.
  const uint64_t countdown = pair(a2(c), a3(c));
  const uint64_t interval = pair(stack_word(rdram, c, 0), stack_word(rdram, c, 1));
  set_s32(c, set_timer(rdram, a0(c), countdown, interval, stack_word(rdram, c, 2), stack_word(rdram, c, 3)));
}
// The load step that console code calls before this one is an empty replacement, so the task is
// handed to the host only here.
void osSpTaskStartGo_quorl(uint8_t* rdram, quorl_context* c) { submit_sp_task(rdram, a0(c)); }
void osStartThread_quorl(uint8_t* rdram, quorl_context* c) { launch_game_thread(rdram, a0(c)); }

// ---- video interface
void osViBlack_quorl(uint8_t*, quorl_context* c) { set_vi_blank(static_cast<uint8_t>(a0(c))); }
void osViGetCurrentFramebuffer_quorl(uint8_t*, quorl_context* c) {
  // A framebuffer address goes back sign-extended, so 0x80200000 arrives as 0xFFFFFFFF80200000, as
  // console code expects of an address.
  set_s32(c, static_cast<int32_t>(get_current_framebuffer()));
}
void osViGetNextFramebuffer_quorl(uint8_t*, quorl_context* c) {
  set_s32(c, static_cast<int32_t>(get_next_framebuffer()));
}
void osVirtualToPhysical_quorl(uint8_t*, quorl_context* c) { set_z32(c, virtual_to_physical(a0(c))); }
void osViSetEvent_quorl(uint8_t*, quorl_context* c) { set_vi_event(a0(c), a1(c), a2(c)); }
void osViSetMode_quorl(uint8_t* rdram, quorl_context* c) { set_vi_mode(rdram, a0(c)); }
void osViSetSpecialFeatures_quorl(uint8_t*, quorl_context* c) { set_vi_special_features(a0(c)); }
void osViSwapBuffer_quorl(uint8_t*, quorl_context* c) { swap_vi_buffer(a0(c)); }

// ---- 64-bit helpers of the compiler. A zero divisor and -2^63 / -1 give the console
// processor's own results instead of a host trap.
uint64_t dividend(const quorl_context* c) { return pair(a0(c), a1(c)); }
// Both operands are returned as raw 64-bit patterns, high word first; the signed division casts
// them itself.
uint64_t divisor(const quorl_context* c) { return pair(a2(c), a3(c)); }

void remainder_u64_quorl(uint8_t*, quorl_context* c) {
  const uint64_t n = dividend(c), d = divisor(c);
  // With a zero divisor the remainder is the dividend: 7 by 0 leaves 7.
  set_u64(c, d == 0 ? n : n % d);
}
void divide_u64_quorl(uint8_t*, quorl_context* c) {
  const uint64_t n = dividend(c), d = divisor(c);
  set_u64(c, d == 0 ? ~uint64_t{0} : n / d);
}
void divide_s64_quorl(uint8_t*, quorl_context* c) {
  const int64_t n = static_cast<int64_t>(dividend(c));
  const int64_t d = static_cast<int64_t>(divisor(c));
  int64_t q;
  if (d == 0) {
    // The signed quotient by zero depends on the dividend's sign: -7 gives 1, while 7 and 0 give
    // -1.
    q = n < 0 ? 1 : -1;
  } else if (d == -1) {
    // Negating in unsigned arithmetic wraps, whereas signed negation of -2^63 would overflow,
    // which is undefined.
    q = static_cast<int64_t>(uint64_t{0} - static_cast<uint64_t>(n));  // -2^63 stays -2^63
  } else {
    q = n / d;
  }
  set_u64(c, static_cast<uint64_t>(q));
}
// One body serves signed and unsigned operands, since the low 64 bits of the product are the same:
// -1 times 5 gives the pattern of -5. Overflow wraps.
void multiply_64_quorl(uint8_t*, quorl_context* c) { set_u64(c, dividend(c) * divisor(c)); }

// Entries are in ascending address order, each address once, while one body may serve several
// addresses. The array size is written out: an added entry needs a larger count to compile, and a
// count left too large would add zeroed slots at the end.
constexpr std::array<ReplacementSlot, 64> kSlots{{
    {0x801029D0, osAiGetLength_quorl},
    {0x801029E0, answer_zero_quorl},  // osAiGetStatus
    {0x801029F0, osAiSetFrequency_quorl},
    {0x80102B50, osAiSetNextBuffer_quorl},
    {0x80102FB0, init_cart_handle_quorl},  // osCartRomInit
    {0x801030B0, osContStartQuery_quorl},
    {0x80103134, osContGetQuery_quorl},
    {0x80103190, osContStartReadData_quorl},
    {0x80103254, osContGetReadData_quorl},
    {0x801033F0, osContInit_quorl},
    {0x80103830, osCreateMesgQueue_quorl},
    {0x80103860, osCreateThread_quorl},
    {0x80104EC0, epi_start_dma_quorl},  // osEPiStartDma
    {0x801059D0, osGetTime_quorl},
    {0x80105A60, osGetCount_quorl},
    {0x80105B10, empty_replacement_quorl},  // osInitialize
    {0x80105DB0, empty_replacement_quorl},
    {0x80105DD0, empty_replacement_quorl},
    {0x80105DF0, empty_replacement_quorl},
    {0x80105EA0, empty_replacement_quorl},
    {0x80105F20, osJamMesg_quorl},
    {0x801068F0, osEPiRawStartDma_quorl},
    {0x80106C4C, remainder_u64_quorl},
    {0x80106C88, divide_u64_quorl},
    {0x80106D2C, divide_s64_quorl},
    {0x80106D88, multiply_64_quorl},
    {0x80107F10, osMotorStop_quorl},
    {0x80108078, osMotorStart_quorl},
    {0x80108360, osMotorInit_quorl},
    {0x80109490, osPfsAllocateFile_quorl},
    {0x8010A9A0, osPfsDeleteFile_quorl},
    {0x8010AFB0, osPfsFileState_quorl},
    {0x8010B2A0, osPfsFreeBlocks_quorl},
    {0x8010B500, osPfsInit_quorl},
    {0x8010C63C, osPfsReadWriteFile_quorl},
    {0x8010CCA0, osPfsFindFile_quorl},
    {0x8010CE60, pi_start_dma_quorl},  // osPiStartDma
    {0x8010CFA0, empty_replacement_quorl},
    {0x8010D660, osGetThreadPri_quorl},
    {0x8010D880, osRecvMesg_quorl},
    {0x8010F5F0, empty_replacement_quorl},
    {0x8010F6D0, osSendMesg_quorl},
    {0x8010F820, osSetEventMesg_quorl},
    {0x8010F890, answer_zero_quorl},
    {0x8010F8F0, empty_replacement_quorl},
    {0x8010F9A0, osSetThreadPri_quorl},
    {0x8010FA80, osSetTimer_quorl},
    {0x801100A0, empty_replacement_quorl},
    {0x801101FC, empty_replacement_quorl},  // the task load before osSpTaskStartGo
    {0x8011038C, osSpTaskStartGo_quorl},
    {0x801104A0, empty_replacement_quorl},
    {0x801104C0, answer_zero_quorl},  // osSpTaskYielded
    {0x80110560, osStartThread_quorl},
    {0x80111330, osViBlack_quorl},
    {0x801114E0, osViGetCurrentFramebuffer_quorl},
    {0x80111520, osViGetNextFramebuffer_quorl},
    {0x80111560, empty_replacement_quorl},
    {0x801118D0, osVirtualToPhysical_quorl},
    {0x80111A10, osViSetEvent_quorl},
    {0x80111A80, osViSetMode_quorl},
    {0x80111AF0, osViSetSpecialFeatures_quorl},
    {0x80111CB0, osViSwapBuffer_quorl},
    {0x80112060, empty_replacement_quorl},
    {0x801120E0, empty_replacement_quorl},
}};

}  // namespace

// Leaves v0 untouched, so a caller that reads a result would see whatever was there before;
// answer_zero_quorl is the one for such calls.
void empty_replacement_quorl(uint8_t*, quorl_context*) {}
void answer_zero_quorl(uint8_t*, quorl_context* c) { c->gpr[r_v0] = 0; }

// The span views the constant table without copying it, so it stays good for the whole run.
std::span<const ReplacementSlot> replacement_slots() { return kSlots; }

}  // namespace tessim
