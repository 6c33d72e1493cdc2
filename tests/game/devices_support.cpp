/*
 * Builds the setting in which device front-end functions run without real hardware. The function
 * map gives call() the host function behind a console address, while the input callbacks answer
 * from one shared Input, changed and logged under its mutex. A test thread needs
 * install_functions() before call(), and open_serial_interface() before code that takes the serial
 * lock or waits for its event. That lock is a one-slot message queue whose single token is present
 * while the lock is free.
 */
#include "tests/game/devices_support.h"

#include <gtest/gtest.h>

#include "game/devices/devices.h"
#include "game/functions.h"
#include "runtime/callbacks.h"
#include "runtime/controllers.h"
#include "runtime/messages.h"
#include "runtime/threads.h"
#include "runtime/replacements.h"
#include "runtime/sections.h"

namespace devtest {

namespace {

void block_zero(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t a = quorl::arg_u32(ctx, quorl::r_a0);
  const uint32_t n = quorl::arg_u32(ctx, quorl::r_a1);
  for (uint32_t k = 0; k < n; k++) quorl::write_u8(rdram, quorl::sign_extend32(a + k), 0);
}

void poll() {
  std::lock_guard lock(input().mutex);
  input().polls++;
}
bool read_pad(int port, uint16_t* buttons, float* x, float* y) {
  std::lock_guard lock(input().mutex);
  const Port& p = input().ports[port];
  // An empty port returns before the outputs are written, so the caller's values stay as they
  // were.
  if (p.device == 0) return false;
  *buttons = p.buttons;
  *x = p.x;
  *y = p.y;
  return true;
}
void set_rumble(int port, bool on) {
  std::lock_guard lock(input().mutex);
  input().rumble.emplace_back(port, on);
}
uint64_t device_info(int port) {
  std::lock_guard lock(input().mutex);
  // The accessory goes in the upper 32 bits and the device in the lower: a controller with a
  // rumble pak gives 0x0000000100000001.
  return uint64_t{input().ports[port].accessory} << 32 | input().ports[port].device;
}

}  // namespace

void install_functions() {
  for (const auto& slot : tessim::replacement_slots()) add_loaded_function(slot.vram, slot.func);
  for (const GameFunction& f : game::devices_functions()) add_loaded_function(f.vram, f.func);
  add_loaded_function(game::sdk::kBlockZero, block_zero);
}

Input& input() {
  // Allocated once and never freed, so a late callback on another thread cannot meet a destroyed
  // mutex during exit.
  static auto* in = new Input;
  return *in;
}

void install_fake_input() {
  {
    std::lock_guard lock(input().mutex);
    for (Port& p : input().ports) p = Port{};
    input().polls = 0;
    input().rumble.clear();
  }
  tessim::InputCallbacks in;
  in.poll = poll;
  in.get_n64_input = read_pad;
  in.set_rumble = set_rumble;
  in.get_connected_device_info = device_info;
  tessim::set_callbacks({}, {}, {}, in, {}, {}, {});
}

void open_serial_interface(uint8_t* rdram) {
  using namespace game::pads;
  tessim::adopt_calling_thread();
  tessim::create_message_queue(rdram, kSiAccessQueue, kSiAccessBuffer, 1);
  // The queue starts empty, which would mean a held lock; this first token makes it free.
  tessim::send_message(rdram, kSiAccessQueue, kSiToken, 0);
  tessim::create_message_queue(rdram, kSiEventQueue, kSiEventBuffer, 4);
  tessim::set_event_message(game::os::kEventSi, kSiEventQueue, 1);
  tessim::init_controllers(rdram, 0x80300F00u, kControllerStatus);
}

bool si_lock_free(const uint8_t* rdram) {
  // The word at offset 8 is the queue's count of waiting messages.
  return quorl::read_s32(rdram, quorl::sign_extend32(game::pads::kSiAccessQueue + 8)) == 1;
}

uint32_t call(uint8_t* rdram, uint32_t vram, std::initializer_list<uint32_t> args,
              std::initializer_list<uint32_t> stack, uint32_t sp) {
  quorl_context ctx;
  quorl::init_context(&ctx);
  // Arguments fill a0 to a3 in order, so `args` may hold at most four; further ones belong in
  // `stack`.
  int reg = quorl::r_a0;
  for (uint32_t v : args) ctx.gpr[reg++] = quorl::sign_extend32(v);
  ctx.gpr[quorl::r_sp] = quorl::sign_extend32(sp);
  // The calling convention reserves 16 bytes at sp for a0 to a3, so the fifth argument lies at sp
  // + 0x10.
  uint32_t slot = sp + 0x10;
  for (uint32_t v : stack) {
    quorl::write_u32(rdram, quorl::sign_extend32(slot), v);
    slot += 4;
  }
  get_function(vram)(rdram, &ctx);
  EXPECT_EQ(ctx.gpr[quorl::r_sp], quorl::sign_extend32(sp)) << "stack pointer of 0x" << std::hex << vram;
  return static_cast<uint32_t>(ctx.gpr[quorl::r_v0]);
}

}  // namespace devtest
