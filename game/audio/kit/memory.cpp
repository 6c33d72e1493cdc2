/*
 * Copies and clears ranges of console memory addressed through the argument registers. Both
 * routines split a long range into head bytes up to a word boundary, whole words handled in bulk
 * through a host pointer, and tail bytes; short ranges go through the byte accessors alone.
 */
#include "game/audio/kit/memory.h"

#include <cstring>

#include "game/console_call.h"

namespace game::kit {
namespace {

uint8_t* host(uint8_t* rdram, uint32_t a) { return quorl::host_ptr(rdram, at(a)); }

void copy_bytes_up(uint8_t* rdram, uint32_t src, uint32_t dst, uint32_t n) {
  for (uint32_t i = 0; i < n; ++i) wr8(rdram, dst + i, rd8(rdram, src + i));
}
void copy_bytes_down(uint8_t* rdram, uint32_t src, uint32_t dst, uint32_t n) {
  for (uint32_t i = n; i-- > 0;) wr8(rdram, dst + i, rd8(rdram, src + i));
}

}  // namespace

void blockCopy(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t src = quorl::arg_u32(ctx, quorl::r_a0);
  const uint32_t dst = quorl::arg_u32(ctx, quorl::r_a1);
  const uint32_t n = quorl::arg_u32(ctx, quorl::r_a2);
  set_v0(ctx, dst);
  if (n == 0 || src == dst) return;
  // A destination inside the source range is copied from the end down.
  const bool down = dst > src && dst - src < n;
  // With different alignments a byte's place within its word changes, so a bulk host move would
  // misplace it. The lower limit of 16 also keeps n - head below from wrapping.
  if (n < 16 || ((src ^ dst) & 3) != 0) {
    down ? copy_bytes_down(rdram, src, dst, n) : copy_bytes_up(rdram, src, dst, n);
    return;
  }
  // Same alignment: the whole words in the middle lie in the same host order at both ends.
  const uint32_t head = (4 - (src & 3)) & 3;
  // Example: src ending in 1 with n = 20 gives head 3, words 16 and tail 1.
  const uint32_t words = (n - head) & ~3u;
  const uint32_t tail = n - head - words;
  // The tail goes first here, before the later pieces overwrite source bytes it still needs.
  if (down) {
    copy_bytes_down(rdram, src + head + words, dst + head + words, tail);
    std::memmove(host(rdram, dst + head), host(rdram, src + head), words);
    copy_bytes_down(rdram, src, dst, head);
  } else {
    copy_bytes_up(rdram, src, dst, head);
    std::memmove(host(rdram, dst + head), host(rdram, src + head), words);
    copy_bytes_up(rdram, src + head + words, dst + head + words, tail);
  }
}

void blockZero(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t a = quorl::arg_u32(ctx, quorl::r_a0);
  const int32_t n = static_cast<int32_t>(quorl::arg_u32(ctx, quorl::r_a1));
  if (n < 1) return;
  const uint32_t count = static_cast<uint32_t>(n);
  // From 12 bytes on, count - head cannot wrap, as head is at most 3.
  if (count < 12) {
    for (uint32_t i = 0; i < count; ++i) wr8(rdram, a + i, 0);
    return;
  }
  const uint32_t head = (4 - (a & 3)) & 3;
  const uint32_t words = (count - head) & ~3u;
  for (uint32_t i = 0; i < head; ++i) wr8(rdram, a + i, 0);
  std::memset(host(rdram, a + head), 0, words);
  for (uint32_t i = head + words; i < count; ++i) wr8(rdram, a + i, 0);
}

}  // namespace game::kit
