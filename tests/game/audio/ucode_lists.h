#pragma once
// Audio command lists for the microcode's tests and benchmark: the commands packed as the
// synthesizer packs them, a synthetic data segment (jump table, mix weight, a byte pattern
// elsewhere) and the task record that runs a list through the runtime's task runner.
#include <cstdint>
#include <utility>
#include <vector>

#include "game/audio/microcode/aspmain.h"
#include "runtime/rsp.h"
#include "tests/support/console_memory.h"

namespace ucodetest {

namespace entry = game::audio::rsp::entry;

struct Cmd {
  uint32_t w0, w1;
};

constexpr uint32_t kWorkArea = 0x4F0;
// A DMEM address as a command's buffer offset.
constexpr uint32_t off(uint32_t dmem) { return (dmem - kWorkArea) & 0xFFF; }
constexpr uint32_t physical(uint32_t console) { return console & 0x1FFFFFFF; }

// Opcodes of the synthetic jump table: the synthesizer's, and the four spare ones mapped to the
// three extra entry points.
enum : uint32_t { kOpNoOp = 0x00, kOpSetVolTail = 0x07, kOpSkip = 0x08, kOpSpare = 0x0E };

// ADPCM's and RESAMPLE's flags.
constexpr uint32_t kAdpcmInitialise = 1, kAdpcmLoop = 2;
constexpr uint32_t kResampleInitialise = 1;

inline Cmd noop(uint32_t w1 = 0) { return {kOpNoOp << 24, w1}; }
inline Cmd clearbuff(uint32_t dmem, uint32_t count) { return {0x02000000u | off(dmem), count}; }
inline Cmd loadbuff(uint32_t dmem, uint32_t count, uint32_t console) {
  return {0x04000000u | count << 12 | off(dmem), physical(console)};
}
inline Cmd savebuff(uint32_t dmem, uint32_t count, uint32_t console) {
  return {0x06000000u | count << 12 | off(dmem), physical(console)};
}
inline Cmd setvol(uint32_t flags, uint32_t value, uint32_t w1) { return {0x09000000u | flags << 16 | value, w1}; }
inline Cmd dmemmove(uint32_t from, uint32_t to, uint32_t count) {
  return {0x0A000000u | off(from), off(to) << 16 | count};
}
inline Cmd loadadpcm(uint32_t count, uint32_t console) { return {0x0B000000u | count, physical(console)}; }
inline Cmd mixer(uint32_t gain, uint32_t in, uint32_t out) {
  return {0x0C000000u | (gain & 0xFFFF), off(in) << 16 | off(out)};
}
inline Cmd interleave() { return {0x0D000000u, 0}; }
inline Cmd setloop(uint32_t address) { return {0x0F000000u, address}; }
// `bytes` output bytes at DMEM `out` from input at 0x4F0 + `align`.
inline Cmd adpcm(uint32_t flags, uint32_t bytes, uint32_t align, uint32_t out, uint32_t state) {
  return {0x01000000u | (physical(state) & 0xFFFFFF), flags << 28 | (bytes & 0xFFF) << 16 | align << 12 | off(out)};
}
inline Cmd resample(uint32_t flags, uint32_t pitch, uint32_t in, uint32_t selector, uint32_t state) {
  return {0x05000000u | (physical(state) & 0xFFFFFF), flags << 30 | pitch << 14 | off(in) << 2 | selector};
}
inline Cmd envmixer(uint32_t flags, uint32_t right_start, uint32_t state) {
  return {0x03000000u | flags << 16 | right_start, physical(state) & 0xFFFFFF};
}

inline void set_u16(std::vector<uint8_t>& bytes, uint32_t a, uint16_t v) {
  bytes[a] = static_cast<uint8_t>(v >> 8);
  bytes[a + 1] = static_cast<uint8_t>(v);
}

// The data segment: a byte pattern, the jump table of every opcode above and a mix weight of
// 0x7FFF.
inline std::vector<uint8_t> data_segment() {
  std::vector<uint8_t> data(tessim::kTaskDataSize);
  for (uint32_t a = 0; a < data.size(); a++) data[a] = static_cast<uint8_t>(a * 5 + 3);
  const std::pair<uint32_t, uint32_t> table[] = {
      {kOpNoOp, entry::kNoOp},     {0x01, entry::kAdpcm},      {0x02, entry::kClearBuff},
      {0x03, entry::kEnvMixer},    {0x04, entry::kLoadBuff},   {0x05, entry::kResample},
      {0x06, entry::kSaveBuff},    {kOpSetVolTail, entry::kSetVolTail}, {kOpSkip, entry::kSkip},
      {0x09, entry::kSetVol},      {0x0A, entry::kDmemMove},   {0x0B, entry::kLoadAdpcm},
      {0x0C, entry::kMixer},       {0x0D, entry::kInterleave}, {kOpSpare, entry::kNoOp},
      {0x0F, entry::kSetLoop}};
  for (const auto& [op, e] : table) set_u16(data, 2 * op, static_cast<uint16_t>(e));
  set_u16(data, 0x05A, 0x7FFF);
  return data;
}

// Answers audio tasks with n_aspMain.
inline tessim::RspUcodeFunc* audio_microcode(const void* task) {
  return *static_cast<const uint32_t*>(task) == 2 ? &game::audio::n_aspMain : nullptr;
}

// The list at `list`, and the fields of the task record at `task` that the runner and the
// microcode read: type 2, the data segment, the list and its size.
inline void write_task(testsupport::ConsoleMemory& mem, uint32_t task, uint32_t data, uint32_t list,
                       const std::vector<Cmd>& cmds, uint32_t bytes) {
  for (size_t i = 0; i < cmds.size(); i++) {
    mem.write_u32(list + 8 * static_cast<uint32_t>(i), cmds[i].w0);
    mem.write_u32(list + 8 * static_cast<uint32_t>(i) + 4, cmds[i].w1);
  }
  mem.write_u32(task, 2);
  mem.write_u32(task + 24, data);
  mem.write_u32(task + 0x30, list);
  mem.write_u32(task + 0x34, bytes);
}

inline bool run_task(testsupport::ConsoleMemory& mem, uint32_t task) {
  return tessim::run_rsp_task(mem.rdram(), quorl::host_ptr(mem.rdram(), quorl::sign_extend32(task)));
}

}  // namespace ucodetest
