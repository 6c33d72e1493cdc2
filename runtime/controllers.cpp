/*
 * Answers the console library's controller and rumble calls from the host's input slots and writes
 * the results to records in console memory. init_controllers sets the port count that bounds the
 * later status and pad loops, so before it they touch no record. The two start calls post the SI
 * event at once, and the matching get calls ask the host for the data when they run. Rumble keeps
 * its state in the game's own handle: init_rumble marks it ready, and start and stop refuse a
 * handle without that mark.
 */
#include "runtime/controllers.h"

#include <atomic>

#include "runtime/callbacks.h"
#include "runtime/messages.h"
#include "runtime/quorl.h"

namespace tessim {

namespace {

std::atomic<int32_t> g_count{0};

// Widens with the sign bit, so 0x80001000 becomes 0xFFFFFFFF80001000.
uint64_t at(uint32_t address) { return quorl::sign_extend32(address); }

// Device kind in the low half of the host's answer, accessory kind in the high half. A port
// without a device-info slot answers as empty.
struct DeviceInfo {
  uint32_t device = 0;
  uint32_t accessory = 0;
};
DeviceInfo device_info(int port) {
  auto slot = callbacks().input.get_connected_device_info;
  if (slot == nullptr) return {};
  const uint64_t info = slot(port);
  // An answer of 0x0000000200000001 splits into device 1 and accessory 2.
  return {static_cast<uint32_t>(info), static_cast<uint32_t>(info >> 32)};
}

// Gives whether the port answered.
bool write_port_status(uint8_t* rdram, uint32_t statuses, int port) {
  using namespace controller_status;
  const uint32_t record = statuses + kSize * static_cast<uint32_t>(port);
  const DeviceInfo info = device_info(port);
  if (info.device == 0) {
    // Only the error byte changes for an empty port; its type and status bytes keep their old
    // contents.
    quorl::write_u8(rdram, at(record + kError), 8);
    return false;
  }
  quorl::write_u16(rdram, at(record + kType), info.device == 1 ? 5 : 0);
  quorl::write_u8(rdram, at(record + kStatus), info.accessory != 0 ? 1 : 0);
  quorl::write_u8(rdram, at(record + kError), 0);
  return true;
}

int32_t set_rumble(uint8_t* rdram, uint32_t handle, bool on) {
  using namespace rumble_handle;
  // The channel comes from the handle, so the bit is tested before it is used. Without a host slot
  // the call still gives kPakOk.
  if ((quorl::read_s32(rdram, at(handle + kStatus)) & 0x08) == 0) return kPakNotInitialised;
  if (auto slot = callbacks().input.set_rumble) slot(quorl::read_s32(rdram, at(handle + kChannel)), on);
  return kPakOk;
}

}  // namespace

int32_t controller_count() { return g_count.load(std::memory_order_relaxed); }

int32_t init_controllers(uint8_t* rdram, uint32_t pattern, uint32_t statuses) {
  // Stored before the loop, which takes its bound from this count.
  g_count.store(kControllerPorts, std::memory_order_relaxed);
  uint8_t bits = 0;
  for (int port = 0; port < controller_count(); port++) {
    // Ports 0 and 2 answering give 0b0101, or 5.
    if (write_port_status(rdram, statuses, port)) bits |= static_cast<uint8_t>(1u << port);
  }
  quorl::write_u8(rdram, at(pattern), bits);
  return 0;
}

int32_t start_controller_query() {
  post_event(EventKind::SI);
  return 0;
}

void get_controller_query(uint8_t* rdram, uint32_t statuses) {
  for (int port = 0; port < controller_count(); port++) write_port_status(rdram, statuses, port);
}

int32_t start_controller_read() {
  // Polled before the event is posted, so a thread woken by it reads input that is already
  // refreshed.
  if (auto poll = callbacks().input.poll) poll();
  post_event(EventKind::SI);
  return 0;
}

void get_controller_read_data(uint8_t* rdram, uint32_t pads) {
  using namespace controller_pad;
  auto read = callbacks().input.get_n64_input;
  for (int port = 0; port < controller_count(); port++) {
    uint16_t buttons = 0;
    float x = 0.0f;
    float y = 0.0f;
    if (read == nullptr || !read(port, &buttons, &x, &y)) continue;
    const uint32_t record = pads + kSize * static_cast<uint32_t>(port);
    const StickPosition stick = convert_stick(x, y);
    quorl::write_u16(rdram, at(record + kButtons), buttons);
    // The cast keeps the two's complement bits: -69 is stored as 0xBB.
    quorl::write_u8(rdram, at(record + kStickX), static_cast<uint8_t>(stick.x));
    quorl::write_u8(rdram, at(record + kStickY), static_cast<uint8_t>(stick.y));
    quorl::write_u8(rdram, at(record + kError), 0);
  }
}

void read_controllers_now(uint8_t* rdram, uint32_t pads) {
  if (auto poll = callbacks().input.poll) poll();
  get_controller_read_data(rdram, pads);
}

int32_t init_rumble(uint8_t* rdram, uint32_t queue, uint32_t handle, int32_t channel) {
  using namespace rumble_handle;
  quorl::write_u32(rdram, at(handle + kQueue), queue);
  // Cleared before the checks, so a handle whose new initialisation fails is refused by set_rumble
  // even if it was ready earlier.
  quorl::write_u32(rdram, at(handle + kStatus), 0);
  quorl::write_u32(rdram, at(handle + kChannel), static_cast<uint32_t>(channel));
  quorl::write_u8(rdram, at(handle + kActiveBank), 0xFF);
  const DeviceInfo info = device_info(channel);
  // The device is checked before the accessory, so an empty port gives kPakControllerFailure, not
  // kPakNoPak.
  if (info.device != 1) return kPakControllerFailure;
  if (info.accessory == 0) return kPakNoPak;
  if (info.accessory != 1) return kPakOtherDevice;
  quorl::write_u32(rdram, at(handle + kStatus), 8);
  return kPakOk;
}

int32_t start_rumble(uint8_t* rdram, uint32_t handle) { return set_rumble(rdram, handle, true); }
int32_t stop_rumble(uint8_t* rdram, uint32_t handle) { return set_rumble(rdram, handle, false); }

}  // namespace tessim
