#pragma once
// Controllers and rumble behind the console library (osContInit, osContStartQuery,
// osContGetQuery, osContStartReadData, osContGetReadData, osMotorInit, osMotorStart,
// osMotorStop), answered from the host's InputCallbacks (runtime/callbacks.h). They run on game
// threads; the host's slots are called there too. Records are console addresses.
#include <cstdint>

namespace tessim {

constexpr int kControllerPorts = 4;

// Controller status record: 4 bytes per port.
namespace controller_status {
constexpr uint32_t kType = 0x00;    // u16: 5 a standard controller, 0 another device
constexpr uint32_t kStatus = 0x02;  // u8: 1 an accessory is plugged in
constexpr uint32_t kError = 0x03;   // u8: 0 answered, 8 no response
constexpr uint32_t kSize = 4;
}  // namespace controller_status

// Controller pad record: 6 bytes per port.
namespace controller_pad {
constexpr uint32_t kButtons = 0x00;  // u16
constexpr uint32_t kStickX = 0x02;   // s8
constexpr uint32_t kStickY = 0x03;   // s8
constexpr uint32_t kError = 0x04;    // u8
constexpr uint32_t kSize = 6;
}  // namespace controller_pad

// The fields of a Controller Pak handle that rumble uses.
namespace rumble_handle {
constexpr uint32_t kStatus = 0x00;      // s32: bit 0x08 once the rumble pak is initialised
constexpr uint32_t kQueue = 0x04;       // u32
constexpr uint32_t kChannel = 0x08;     // s32
constexpr uint32_t kActiveBank = 0x65;  // u8
}  // namespace rumble_handle

// The console's Controller Pak error codes that rumble gives.
constexpr int32_t kPakOk = 0;
constexpr int32_t kPakNoPak = 1;
constexpr int32_t kPakControllerFailure = 4;
constexpr int32_t kPakNotInitialised = 5;
constexpr int32_t kPakOtherDevice = 11;

// 0 until init_controllers, then 4.
int32_t controller_count();

// osContInit: the status of every port and the bit pattern of the answering ones. Gives 0.
int32_t init_controllers(uint8_t* rdram, uint32_t pattern, uint32_t statuses);
// osContStartQuery: posts the SI event. Gives 0.
int32_t start_controller_query();
// osContGetQuery: the status of every port.
void get_controller_query(uint8_t* rdram, uint32_t statuses);
// osContStartReadData: the host's poll, then the SI event. Gives 0.
int32_t start_controller_read();
// osContGetReadData: every port the host answers gets its buttons, converted stick and error 0;
// the records of ports it does not answer are left as they were.
void get_controller_read_data(uint8_t* rdram, uint32_t pads);
// A read the host makes itself, at once, from a game thread: the host's poll, then what
// get_controller_read_data writes; the serial interface's event is not posted.
void read_controllers_now(uint8_t* rdram, uint32_t pads);

// osMotorInit, osMotorStart, osMotorStop: Controller Pak error codes.
int32_t init_rumble(uint8_t* rdram, uint32_t queue, uint32_t handle, int32_t channel);
int32_t start_rumble(uint8_t* rdram, uint32_t handle);
int32_t stop_rumble(uint8_t* rdram, uint32_t handle);

// The host's stick (−1..1 each, up positive) in the console's range: an octagonal gate with
// corners at 82 on the axes and (69, 69) on the diagonals. Computed as the console does.
struct StickPosition {
  int8_t x;
  int8_t y;
};
StickPosition convert_stick(float x, float y);

}  // namespace tessim
