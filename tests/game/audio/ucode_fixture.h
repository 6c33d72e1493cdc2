#pragma once
// The fixture of the audio microcode's command tests: a synthetic data segment the test may
// change, a task record, lists run through the runtime's task runner, and DMEM as it stood before
// the first command (to compare with what a list leaves).
#include <gtest/gtest.h>

#include <cstdio>
#include <vector>

#include "tests/game/audio/ucode_lists.h"

namespace ucodetest {

inline int16_t sat16(int64_t v) { return static_cast<int16_t>(v > 32767 ? 32767 : v < -32768 ? -32768 : v); }
// The mix of one sample: old output o with weight k, input i with gain g, rounded once.
inline int16_t mix(int16_t o, int16_t i, int16_t k, int16_t g) {
  return sat16((2 * int64_t{o} * k + 2 * int64_t{i} * g + 0x8000) >> 16);
}

class AudioUcode : public testsupport::ConsoleMemoryTest {
 protected:
  static constexpr uint32_t kData = 0x80200000u;  // the microcode's data segment
  static constexpr uint32_t kTask = 0x80210000u;
  static constexpr uint32_t kList = 0x80220000u;
  static constexpr uint32_t kDump = 0x80230000u;  // DMEM as the list's closing SAVEBUFFs leave it
  static constexpr uint32_t kSource = 0x80240000u;
  static constexpr uint32_t kOut = 0x80250000u;

  void SetUp() override {
    tessim::set_rsp_callbacks({&audio_microcode});
    data = data_segment();
    // What a previous task left at 0xF80-0xFBF.
    for (uint32_t a = 0xF80; a < 0xFC0; a++) tessim::rsp_dmem()[a ^ 3] = static_cast<uint8_t>(a ^ 0x5A);
    for (uint32_t i = 0; i < 16; i++) mem.write_u32(kTask + 4 * i, 0x7000 + i);
    std::vector<uint8_t> fill(0x1000, 0xEE);
    mem.write_bytes(kOut, fill);
  }
  void TearDown() override { tessim::set_rsp_callbacks({}); }

  void set_data_u16(uint32_t a, uint16_t v) { set_u16(data, a, v); }
  void set_data_cmd(uint32_t a, Cmd c) {
    set_data_u16(a, static_cast<uint16_t>(c.w0 >> 16));
    set_data_u16(a + 2, static_cast<uint16_t>(c.w0));
    set_data_u16(a + 4, static_cast<uint16_t>(c.w1 >> 16));
    set_data_u16(a + 6, static_cast<uint16_t>(c.w1));
  }

  // Runs `list` as one audio task (its size in bytes `size`, all of it by default).
  bool run(const std::vector<Cmd>& list, int64_t size = -1) {
    mem.write_bytes(kData, data);
    write_task(mem, kTask, kData, kList, list,
               size < 0 ? static_cast<uint32_t>(8 * list.size()) : static_cast<uint32_t>(size));
    listed = list;
    return run_task(mem, kTask);
  }
  // `list` followed by the two SAVEBUFFs that dump DMEM to kDump.
  bool run_and_dump(std::vector<Cmd> list) {
    list.push_back(savebuff(0x000, 0x800, kDump));
    list.push_back(savebuff(0x800, 0x800, kDump + 0x800));
    return run(list);
  }

  // DMEM as it stands before the first command: the data segment, the previous task's bytes, the
  // task record, and the list's first chunk in the command buffer.
  std::vector<uint8_t> staged() const {
    std::vector<uint8_t> d(data);
    d.resize(0x1000);
    for (uint32_t a = 0xF80; a < 0xFC0; a++) d[a] = static_cast<uint8_t>(a ^ 0x5A);
    for (uint32_t a = 0xFC0; a < 0x1000; a++) d[a] = mem.read_u8(kTask + a - 0xFC0);
    for (size_t i = 0; i < listed.size() && i < 40; i++) {
      for (int k = 0; k < 4; k++) {
        d[0x2B0 + 8 * i + k] = static_cast<uint8_t>(listed[i].w0 >> (24 - 8 * k));
        d[0x2B4 + 8 * i + k] = static_cast<uint8_t>(listed[i].w1 >> (24 - 8 * k));
      }
    }
    return d;
  }
  std::vector<uint8_t> dumped() const { return mem.read_bytes(kDump, 0x1000); }
  // DMEM itself after the task, where the list cannot end in SAVEBUFFs.
  static std::vector<uint8_t> dmem_now() {
    std::vector<uint8_t> d(0x1000);
    for (uint32_t a = 0; a < 0x1000; a++) d[a] = tessim::rsp_dmem()[a ^ 3];
    return d;
  }
  static void put_bytes(std::vector<uint8_t>& d, uint32_t at, const std::vector<uint8_t>& bytes) {
    for (size_t i = 0; i < bytes.size(); i++) d[(at + i) % 0x1000] = bytes[i];
  }

  std::vector<uint8_t> data;
  std::vector<Cmd> listed;
};

// The first differing DMEM byte, if any.
inline ::testing::AssertionResult same_dmem(const std::vector<uint8_t>& got, const std::vector<uint8_t>& want) {
  for (size_t a = 0; a < want.size(); a++) {
    if (got[a] != want[a]) {
      char text[80];
      std::snprintf(text, sizeof text, "DMEM 0x%03zX: 0x%02X, want 0x%02X", a, got[a], want[a]);
      return ::testing::AssertionFailure() << text;
    }
  }
  return ::testing::AssertionSuccess();
}

}  // namespace ucodetest
