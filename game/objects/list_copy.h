#pragma once
// Frame-pool copies of a model's display list with its vertices changed on the way: every command
// goes to its own offset in one FramePool block, and every vertex block a G_VTX loads goes to its
// own offset too, the command's address word pointing at the copy.
//
// The block covers every byte written: the commands through G_ENDDL and each loaded vertex block,
// in whole 8-byte units (for a model whose vertices follow its list that is the size of
// measureDisplayListVertices). A list is refused (0, nothing written, nothing taken from the pool)
// when one of its vertex blocks starts in front of it, or when it has no G_ENDDL within the
// commands of one pool bank.
#include <algorithm>
#include <cstdint>

#include "game/console_call.h"
#include "runtime/quorl.h"

namespace game::objects {

namespace list_copy {
constexpr uint32_t kMeasureDisplayListVertices = 0x80079570;
constexpr uint32_t kAllocFrameBlocks = 0x8007B190;
constexpr uint32_t kGEndDL = 0xDF000000;
constexpr uint32_t kGVtx = 0x01;  // opcode byte
constexpr uint32_t kCommandBytes = 8, kVertexBytes = 16;
constexpr uint32_t kCommandLimit = 8192;  // one FramePool bank of 8-byte units

inline uint32_t vertex_count(uint32_t w0) { return (w0 >> 12) & 0xFF; }
}  // namespace list_copy

// The copy of `list`, with `vertex(source, destination)` writing each loaded vertex; 0 when the
// list is refused or the pool bank has no room.
template <class Vertex>
uint32_t copy_list_with_vertices(uint8_t* rdram, quorl_context* ctx, uint32_t list, Vertex&& vertex) {
  namespace lc = list_copy;
  uint64_t size = 0;
  uint32_t end = 0;
  for (uint32_t n = 0;; ++n) {
    if (n == lc::kCommandLimit) return 0;
    const uint32_t c = list + lc::kCommandBytes * n, w0 = rd32(rdram, c);
    if (w0 == lc::kGEndDL) {
      end = lc::kCommandBytes * n;
      break;
    }
    if (w0 >> 24 != lc::kGVtx) continue;
    const uint32_t vertices = rd32(rdram, c + 4);
    if (vertices < list) return 0;
    size = std::max<uint64_t>(size, uint64_t{vertices - list} + lc::kVertexBytes * lc::vertex_count(w0));
  }
  const int32_t measured = static_cast<int32_t>(call(rdram, ctx, lc::kMeasureDisplayListVertices, {list}));
  size = std::max<uint64_t>({size, static_cast<uint64_t>(std::max<int32_t>(measured, 0)), uint64_t{end} + 8});
  const uint64_t units = (size + 7) >> 3;
  if (units > lc::kCommandLimit) return 0;
  const uint32_t copy = call(rdram, ctx, lc::kAllocFrameBlocks, {static_cast<uint32_t>(units)});
  if (copy == 0) return 0;
  for (uint32_t at = 0; at <= end; at += lc::kCommandBytes) {
    const uint32_t w0 = rd32(rdram, list + at), w1 = rd32(rdram, list + at + 4);
    const bool load = at != end && w0 >> 24 == lc::kGVtx;
    wr32(rdram, copy + at, w0);
    wr32(rdram, copy + at + 4, load ? copy + (w1 - list) : w1);
    if (!load) continue;
    for (uint32_t k = 0; k < lc::vertex_count(w0); ++k) {
      vertex(w1 + lc::kVertexBytes * k, copy + (w1 - list) + lc::kVertexBytes * k);
    }
  }
  return copy;
}

}  // namespace game::objects
