#pragma once
// Cartridge DMA through the peripheral interface: reads from the cartridge image, reads and
// writes of save memory, each followed by its completion message, and the replacements of the
// console library's PI routines.
#include <cstdint>

#include "runtime/quorl.h"

namespace quorl {

// Physical address map of a transfer.
constexpr uint32_t kPhysCartridge = 0x10000000u;  // cartridge image from here
constexpr uint32_t kPhysSaveMemory = 0x08000000u; // save memory up to the cartridge
// The cartridge PI handle osCartRomInit fills.
constexpr uint32_t kCartHandle = 0x80800000u;

namespace pi_handle {
constexpr uint32_t kType = 4;          // u8
constexpr uint32_t kDomain = 9;        // u8
constexpr uint32_t kBaseAddress = 12;  // u32
}  // namespace pi_handle

namespace io_message {
constexpr uint32_t kQueue = 4;          // u32: completion queue
constexpr uint32_t kMemoryAddress = 8;  // u32
constexpr uint32_t kDeviceAddress = 12; // u32
constexpr uint32_t kSize = 16;          // u32
}  // namespace io_message

// One transfer. Direction 0 moves device bytes to console memory, any other value console memory
// to the device. Only the part inside the device and inside console memory's read-write window
// (0x80000000..0x9FFFFFFF) is copied; a transfer that crosses either end warns once and still
// posts message 0 to `queue` (event kind PI). A transfer below save memory warns and posts
// nothing. Save-memory transfers with a save type that forbids them, and writes to the
// cartridge, report and end the process with status 1.
void do_dma(uint8_t* rdram, uint32_t queue, uint32_t memory_address, uint32_t physical,
            uint32_t size, uint32_t direction);

// A cartridge read without a completion message (the code segment at start). Gives the bytes
// copied (the part inside the image and the window).
uint32_t copy_rom_to_rdram(uint8_t* rdram, uint32_t address, uint32_t physical, uint32_t size);

// Bytes of a transfer of `size` at `offset` of a device of `device_size` bytes into console
// memory at `memory_address` that stay inside both.
uint32_t dma_copy_length(uint64_t offset, uint64_t device_size, uint32_t memory_address, uint32_t size);

}  // namespace quorl

// Replacements of the console library's PI routines (arguments and results in the context).
// osCartRomInit: fills the cartridge handle and returns 0x80800000.
void init_cart_handle_quorl(uint8_t* rdram, quorl_context* ctx);
// osPiStartDma: a2 direction, a3 device address, stack words sp+0x10 memory address, sp+0x14
// size, sp+0x18 completion queue.
void pi_start_dma_quorl(uint8_t* rdram, quorl_context* ctx);
// osEPiStartDma: a0 PI handle, a1 I/O message, a2 direction.
void epi_start_dma_quorl(uint8_t* rdram, quorl_context* ctx);
// osEPiRawStartDma: never reached by the game; reports and ends the process.
void osEPiRawStartDma_quorl(uint8_t* rdram, quorl_context* ctx);
