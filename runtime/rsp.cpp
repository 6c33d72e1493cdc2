#include "runtime/rsp.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "runtime/quorl.h"

namespace tessim {

namespace {

RspCallbacks g_rsp_callbacks;
alignas(8) uint8_t g_dmem[kDmemSize];
uint16_t g_reciprocals[512];
uint16_t g_inverse_sqrts[512];

// The largest a with a² ≤ n.
uint64_t isqrt(uint64_t n) {
  uint64_t a = static_cast<uint64_t>(std::sqrt(static_cast<double>(n)));
  while (a * a > n) a--;
  while ((a + 1) * (a + 1) <= n) a++;
  return a;
}

}  // namespace

void set_rsp_callbacks(const RspCallbacks& callbacks) { g_rsp_callbacks = callbacks; }

bool run_rsp_task(uint8_t* rdram, void* task) {
  const auto* words = static_cast<const uint32_t*>(task);
  const uint32_t type = words[task_record::kType];
  RspUcodeFunc* ucode =
      g_rsp_callbacks.get_rsp_microcode ? g_rsp_callbacks.get_rsp_microcode(task) : nullptr;
  if (ucode == nullptr) {
    std::fprintf(stderr, "No registered RSP ucode for %u (returned `nullptr`)\n", type);
    return false;
  }
  std::memcpy(g_dmem + kTaskSlot, task, kDmemSize - kTaskSlot);
  // Both sides keep bytes at (address XOR 3) within their words, and the source is 8-aligned, so
  // the byte-wise copy is a plain copy of whole words.
  const uint32_t physical = words[task_record::kUcodeData] & 0xFFFFF8u;
  std::memcpy(g_dmem, quorl::host_ptr(rdram, quorl::sign_extend32(0x80000000u | physical)),
              kTaskDataSize);
  const uint32_t exit_reason = ucode(rdram, words[task_record::kUcode]);
  if (exit_reason == 1) return true;
  std::fprintf(stderr, "RSP ucode %u exited unexpectedly. exit_reason: %i\n", type,
               static_cast<int>(exit_reason));
  return false;
}

void init_rsp_tables() {
  g_reciprocals[0] = 0xFFFF;
  for (uint64_t i = 1; i < 512; i++) {
    g_reciprocals[i] = static_cast<uint16_t>((((uint64_t{1} << 34) / (i + 512)) + 1) >> 8);
  }
  for (uint64_t i = 0; i < 512; i++) {
    const uint64_t d = (i + 512) >> (i & 1);
    // The largest a from 0x20000 up with a² · d < 2^44.
    uint64_t a = isqrt(((uint64_t{1} << 44) - 1) / d);
    if (a < 0x20000) a = 0x20000;
    g_inverse_sqrts[i] = static_cast<uint16_t>(a >> 1);
  }
}

uint8_t* rsp_dmem() { return g_dmem; }
const uint16_t* rsp_reciprocal_table() { return g_reciprocals; }
const uint16_t* rsp_inverse_sqrt_table() { return g_inverse_sqrts; }

}  // namespace tessim
