#pragma once
// Signal-processor tasks that are not graphics tasks (the audio task) run here, through native
// microcode the host names for each task: the processor's 4 KiB data memory (DMEM) into which a
// task's data is staged, the runner of one task, and the two lookup tables of the vector unit's
// reciprocal instructions.
#include <cstdint>

namespace tessim {

// DMEM is kept like console memory, in 32-bit words of host byte order: DMEM byte a lies at host
// byte (a XOR 3). Translated microcode reads and writes it directly.
constexpr uint32_t kDmemSize = 0x1000;
// The last 64 bytes of DMEM receive a copy of the running task's record, word for word.
constexpr uint32_t kTaskSlot = 0xFC0;
// Bytes of console memory staged into DMEM from 0 before a task runs.
constexpr uint32_t kTaskDataSize = 0xF80;

// Word indexes of the fields used in the console's 16-word task record.
namespace task_record {
constexpr int kType = 0;       // 1 graphics, 2 audio
constexpr int kUcode = 4;      // microcode address
constexpr int kUcodeData = 6;  // microcode data address
}  // namespace task_record

// A microcode as native code: (console memory, microcode address) -> exit reason; 1 means the
// task ended normally.
using RspUcodeFunc = uint32_t(uint8_t* rdram, uint32_t ucode_addr);

struct RspCallbacks {
  // The microcode for a task (`task`: host pointer to its record), or null when there is none.
  RspUcodeFunc* (*get_rsp_microcode)(const void* task) = nullptr;
};

// Stores the host's lookup. Once, at runtime start.
void set_rsp_callbacks(const RspCallbacks& callbacks);

// Runs one task (host pointer to its record in console memory): stages the record and its data
// into DMEM and calls the microcode. True when it ran and ended normally; otherwise a line on the
// standard error stream says why.
bool run_rsp_task(uint8_t* rdram, void* task);

// Fills the reciprocal and inverse-square-root tables (once, after the renderer is up).
void init_rsp_tables();

// DMEM (kDmemSize bytes, XOR-3 placed) and the two 512-entry tables.
uint8_t* rsp_dmem();
const uint16_t* rsp_reciprocal_table();
const uint16_t* rsp_inverse_sqrt_table();

}  // namespace tessim
