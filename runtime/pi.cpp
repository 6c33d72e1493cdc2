/*
 * Carries out cartridge and save-memory transfers for the game as plain synchronous copies. The
 * start routines at the end decode registers, stack words or an I/O message into one physical
 * address and pass it to do_dma, which picks the device by address range. Each copy is first
 * clipped by dma_copy_length, and the completion is posted only after the bytes have moved. Save
 * memory is shared with other code, so its size is read and its bytes are copied under the save
 * mutex.
 */
#include "runtime/pi.h"

#include <algorithm>
#include <cstdio>

#include "runtime/callbacks.h"
#include "runtime/messages.h"
#include "runtime/rom_image.h"
#include "runtime/saves.h"

namespace quorl {

namespace {

constexpr uint64_t kWindowStart = 0x80000000u;
constexpr uint64_t kWindowEnd = 0xA0000000u;  // end of console memory's read-write window

// The memory helpers expect sign-extended addresses: 0x80001000 becomes 0xFFFFFFFF80001000, and
// adding 0x80000000 in host_ptr wraps it to offset 0x1000.
uint64_t address(uint32_t a) { return sign_extend32(a); }

void warn_crossing(const char* what, uint32_t physical, uint32_t memory_address, uint32_t size,
                   uint32_t copied) {
  std::fprintf(stderr,
               "[WARN] PI DMA %s crosses the end of its device or of console memory, phys address "
               "0x%08X, memory address 0x%08X, size 0x%X: copied 0x%X bytes\n",
               what, physical, memory_address, size, copied);
}

void require_sram_type() {
  if (!save_type_allows_sram()) {
    tessim::report_error("Attempted to use SRAM saving with other save type");
    TESSIM_EXIT_WITH_STATUS("do_dma", 1);
  }
}

void post_completion(uint32_t queue) {
  tessim::send_external_message(queue, 0, false, tessim::EventKind::PI);
}

}  // namespace

// Clips twice, to the device's end and then to the window's end. A start outside either range
// gives 0 at once, because the unsigned subtraction would otherwise wrap to a huge length. With
// offset 0x7FF0, a device of 0x8000 bytes and size 0x40, 0x10 bytes remain. The result never
// exceeds size, so the narrowing cast loses nothing.
uint32_t dma_copy_length(uint64_t offset, uint64_t device_size, uint32_t memory_address, uint32_t size) {
  uint64_t n = size;
  n = offset >= device_size ? 0 : std::min<uint64_t>(n, device_size - offset);
  const uint64_t mem = memory_address;
  n = (mem < kWindowStart || mem >= kWindowEnd) ? 0 : std::min<uint64_t>(n, kWindowEnd - mem);
  return static_cast<uint32_t>(n);
}

uint32_t copy_rom_to_rdram(uint8_t* rdram, uint32_t memory_address, uint32_t physical, uint32_t size) {
  const auto image = get_rom_image();
  // The subtraction is done in 32 bits, so callers pass an address at or above kPhysCartridge; a
  // lower one wraps to an offset of 0xF0000000 or more.
  const uint64_t offset = physical - kPhysCartridge;
  const uint32_t n = dma_copy_length(offset, image.size(), memory_address, size);
  // With n at 0 the offset may lie past the image, so the source pointer is not even formed.
  if (n != 0) copy_to_console(rdram, address(memory_address), image.data() + offset, n);
  if (n != size) warn_crossing("read", physical, memory_address, size, n);
  return n;
}

void do_dma(uint8_t* rdram, uint32_t queue, uint32_t memory_address, uint32_t physical,
            uint32_t size, uint32_t direction) {
  if (direction == 0) {
    if (physical >= kPhysCartridge) {
      copy_rom_to_rdram(rdram, memory_address, physical, size);
    } else if (physical < kPhysSaveMemory) {
      std::fprintf(stderr, "[WARN] PI DMA read from unknown region, phys address 0x%08X\n", physical);
      return;
    } else {
      require_sram_type();
      // The guard lives until the end of this branch, so the completion below is posted without
      // the mutex.
      std::lock_guard lock(save_mutex());
      const auto& save = save_memory_locked();
      const uint64_t offset = physical - kPhysSaveMemory;
      const uint32_t n = dma_copy_length(offset, save.size(), memory_address, size);
      if (n != 0) copy_to_console(rdram, address(memory_address), save.data() + offset, n);
      if (n != size) warn_crossing("read", physical, memory_address, size, n);
    }
  } else {
    if (physical >= kPhysCartridge) {
      tessim::report_error("ROM DMA write unimplemented");
      TESSIM_EXIT_WITH_STATUS("do_dma", 1);
    }
    if (physical < kPhysSaveMemory) {
      std::fprintf(stderr, "[WARN] PI DMA write to unknown region, phys address 0x%08X\n", physical);
      return;
    }
    require_sram_type();
    {
      std::lock_guard lock(save_mutex());
      auto& save = save_memory_locked();
      const uint64_t offset = physical - kPhysSaveMemory;
      const uint32_t n = dma_copy_length(offset, save.size(), memory_address, size);
      if (n != 0) copy_from_console(rdram, address(memory_address), save.data() + offset, n);
      if (n != size) warn_crossing("write", physical, memory_address, size, n);
    }
    signal_save_write();
  }
  // The copy has finished by now, so a thread woken by the message finds its data in place.
  post_completion(queue);
}

}  // namespace quorl

void init_cart_handle_quorl(uint8_t* rdram, quorl_context* ctx) {
  const uint64_t handle = quorl::sign_extend32(quorl::kCartHandle);
  quorl::write_u8(rdram, handle + quorl::pi_handle::kType, 0);
  quorl::write_u8(rdram, handle + quorl::pi_handle::kDomain, 0);
  // The base matches the mask in epi_start_dma_quorl: 0xB0000000 & 0x1FFFFFFF is 0x10000000, the
  // start of the cartridge image.
  quorl::write_u32(rdram, handle + quorl::pi_handle::kBaseAddress, 0xB0000000u);
  ctx->gpr[quorl::r_v0] = handle;
}

void pi_start_dma_quorl(uint8_t* rdram, quorl_context* ctx) {
  const uint64_t sp = ctx->gpr[quorl::r_sp];
  const uint32_t direction = static_cast<uint32_t>(ctx->gpr[quorl::r_a2]);
  const uint32_t device = static_cast<uint32_t>(ctx->gpr[quorl::r_a3]);
  // The first four arguments travel in registers and the later ones on the stack from sp+0x10.
  const uint32_t memory = quorl::read_u32(rdram, sp + 0x10);
  const uint32_t size = quorl::read_u32(rdram, sp + 0x14);
  const uint32_t queue = quorl::read_u32(rdram, sp + 0x18);
  // Forces the address into the cartridge range, with or without a base in it: 0xB0001000 and
  // 0x1000 both give 0x10001000. Save memory is therefore out of reach here, and a nonzero
  // direction ends the process in do_dma.
  quorl::do_dma(rdram, queue, memory, (device & 0x0FFFFFFFu) | 0x10000000u, size, direction);
  ctx->gpr[quorl::r_v0] = 0;
}

void epi_start_dma_quorl(uint8_t* rdram, quorl_context* ctx) {
  const uint64_t handle = ctx->gpr[quorl::r_a0];
  const uint64_t message = ctx->gpr[quorl::r_a1];
  const uint32_t direction = static_cast<uint32_t>(ctx->gpr[quorl::r_a2]);
  const uint32_t base = quorl::read_u32(rdram, handle + quorl::pi_handle::kBaseAddress);
  const uint32_t queue = quorl::read_u32(rdram, message + quorl::io_message::kQueue);
  const uint32_t memory = quorl::read_u32(rdram, message + quorl::io_message::kMemoryAddress);
  const uint32_t device = quorl::read_u32(rdram, message + quorl::io_message::kDeviceAddress);
  const uint32_t size = quorl::read_u32(rdram, message + quorl::io_message::kSize);
  // The handle's base chooses the device and the mask drops the three segment bits. Base
  // 0xA8000000 with device address 0x100 gives 0x08000100 in save memory.
  quorl::do_dma(rdram, queue, memory, (base | device) & 0x1FFFFFFFu, size, direction);
  ctx->gpr[quorl::r_v0] = 0;
}

void osEPiRawStartDma_quorl(uint8_t*, quorl_context*) {
  tessim::report_error(
      "Stub `osEPiRawStartDma_quorl` function called!\n"
      "Games do not call this routine directly: the console library routine that uses it was not "
      "identified in the translated game. Every console library routine of the game should be "
      "identified. If they are, please report this problem to the runtime project, naming the "
      "game and the steps that lead to it.\n"
      "The application will close now, bye and good luck!");
  TESSIM_EXIT_WITH_STATUS("osEPiRawStartDma_quorl", 1);
}
