#pragma once
// The gameplay draw pass: the world and every process queue their models, then the queues are
// flushed layer by layer for every split-screen view; and the per-view colour overlays, a filled
// rectangle per view in a small double-buffered display list hooked into the frame's overlay list.
#include <cstdint>

#include "runtime/quorl.h"

namespace game {

constexpr uint32_t kViewOverlayColors = 0x80219460;  // R, G, B, A bytes per view
constexpr uint32_t kOverlayLists = 0x80219258;       // two 256-byte display lists
constexpr uint32_t kOverlayParity = 0x80114860;
constexpr uint32_t kOverlayCursor = 0x80219490;
constexpr uint32_t kViewCount = 0x802194A5;          // byte

void resetViewOverlays(uint8_t* rdram, quorl_context* ctx);    // 0x80099854
void setViewOverlayColor(uint8_t* rdram, quorl_context* ctx);  // 0x800998A8
void drawViewOverlays(uint8_t* rdram, quorl_context* ctx);     // 0x800998E8
void drawGameFrame(uint8_t* rdram, quorl_context* ctx);        // 0x8009B0F0

}  // namespace game
